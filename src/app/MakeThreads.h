#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

/// The bookkeeping of the window's Makes: how many of their worker and progress threads still run, how
/// many callbacks they posted still wait to run, whether each stage's worker runs, and whether a Make was
/// asked for while an earlier one had not yet ended. A new Make starts only when nothing of an earlier
/// one runs or waits, and the window's shut-down waits for the threads here. Usable from any thread; it
/// knows nothing of Qt, so it can be tested, also under ThreadSanitizer, on its own.
class MakeThreads {
public:
    /// The two stages of a Make, each with one worker.
    enum Stage { derivation = 0, geometry = 1 };

    /// Counts one thread or one posted callback while it lives: taken before the thread starts or the
    /// callback is posted, given back when the thread's entry function has returned or the callback has
    /// run or been dropped. Movable, not copyable; a moved-from ticket counts nothing.
    class Ticket {
    public:
        Ticket() = default;
        ~Ticket() { release(); }
        Ticket(Ticket &&other) noexcept { take(other); }
        Ticket &operator=(Ticket &&other) noexcept {
            if (this != &other) {
                release();
                take(other);
            }
            return *this;
        }
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;

        /// Gives the ticket back now; later calls and the destructor do nothing more.
        void release();

    private:
        friend class MakeThreads;
        enum Kind { thread, worker, post };
        Ticket(MakeThreads *book, Kind counted, Stage of) : owner(book), kind(counted), stage(of) {}
        void take(Ticket &other) {
            owner = other.owner;
            kind = other.kind;
            stage = other.stage;
            other.owner = nullptr;
        }

        MakeThreads *owner = nullptr;
        Kind kind = thread;
        Stage stage = derivation;
    };

    MakeThreads() = default;
    MakeThreads(const MakeThreads &) = delete;
    MakeThreads &operator=(const MakeThreads &) = delete;

    /// Runs the handler whenever the last thread or posted callback has ended, on the thread that ended
    /// it. It runs while the bookkeeping is locked, so that whoever waits here sees it finished; it must
    /// not call back into this object.
    void setIdleHandler(std::function<void()> handler);

    /// A ticket for a progress thread about to start.
    Ticket progressThread();
    /// A ticket for the worker of a stage about to start; the stage's worker counts as running from now.
    Ticket workerThread(Stage stage);
    /// A ticket for a callback about to be posted.
    Ticket post();

    /// True when no counted thread runs and no counted callback waits.
    bool idle() const;
    /// The number of counted threads that still run.
    int threads() const;
    /// The number of counted callbacks that still wait.
    int posts() const;
    /// True while a worker of the stage runs.
    bool workerRunning(Stage stage) const;

    /// Blocks until no counted thread runs; callbacks may still wait.
    void waitForThreads();
    /// Blocks until no worker of the stage runs.
    void waitForWorker(Stage stage);

    /// Remembers that a Make was asked for while an earlier one had not ended.
    void deferMake();
    /// True once for a remembered Make when nothing of an earlier one runs or waits any more: the caller
    /// then starts it. False, and the request kept, while something still does.
    bool takeDeferredMake();
    /// Forgets a remembered Make.
    void dropDeferredMake();
    /// True while a Make is remembered.
    bool makeDeferred() const;

private:
    void ended(Ticket::Kind kind, Stage stage);
    bool idleLocked() const { return liveThreads == 0 && pendingPosts == 0; }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> idleHandler;
    int liveThreads = 0;
    int pendingPosts = 0;
    int workers[2] = {0, 0}; // running workers of each stage
    bool deferred = false;
};
