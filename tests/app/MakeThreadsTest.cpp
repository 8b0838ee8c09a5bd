/*
 * Tests MakeThreads' bookkeeping: tickets handed out for stage workers, progress threads and
 * posted callbacks count while held and give their count back once, on release or when
 * overwritten. Idle state, the deferred Make and the idle handler all follow these counts. The
 * waits block until the counted threads have ended.
 */
#include "MakeThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(MakeThreadsTest, IdleOnlyWhenNoThreadRunsAndNoCallbackWaits) {
    MakeThreads book;
    EXPECT_TRUE(book.idle());

    MakeThreads::Ticket worker = book.workerThread(MakeThreads::derivation);
    MakeThreads::Ticket progress = book.progressThread();
    MakeThreads::Ticket posted = book.post();
    EXPECT_FALSE(book.idle());
    // threads() counts the worker and the progress ticket; the posted callback is counted apart by
    // posts().
    EXPECT_EQ(book.threads(), 2);
    EXPECT_EQ(book.posts(), 1);
    EXPECT_TRUE(book.workerRunning(MakeThreads::derivation));
    EXPECT_FALSE(book.workerRunning(MakeThreads::geometry));

    worker.release();
    EXPECT_FALSE(book.workerRunning(MakeThreads::derivation));
    progress.release();
    EXPECT_EQ(book.threads(), 0);
    // A callback still waiting keeps the Make alive.
    EXPECT_FALSE(book.idle());

    // A moved ticket counts once: the moved-from one gives nothing back.
    MakeThreads::Ticket moved = std::move(posted);
    // The moved-from ticket no longer holds the count, so this release leaves posts() at 1.
    posted.release();
    EXPECT_EQ(book.posts(), 1);
    // Assigning an empty ticket over a held one gives its post back.
    moved = MakeThreads::Ticket();
    EXPECT_EQ(book.posts(), 0);
    EXPECT_TRUE(book.idle());

    // Releasing twice gives back once.
    MakeThreads::Ticket again = book.post();
    again.release();
    again.release();
    EXPECT_EQ(book.posts(), 0);
}

// A deferred Make is taken only once no ticket is held, and taking it clears it.
TEST(MakeThreadsTest, DeferredMakeIsTakenOnceWhenEverythingHasEnded) {
    MakeThreads book;
    EXPECT_FALSE(book.takeDeferredMake());

    MakeThreads::Ticket worker = book.workerThread(MakeThreads::geometry);
    MakeThreads::Ticket posted = book.post();
    book.deferMake();
    EXPECT_TRUE(book.makeDeferred());
    EXPECT_FALSE(book.takeDeferredMake());
    worker.release();
    EXPECT_FALSE(book.takeDeferredMake());
    posted.release();
    // Only now are both tickets gone; the next take is false because this one cleared the flag.
    EXPECT_TRUE(book.takeDeferredMake());
    EXPECT_FALSE(book.takeDeferredMake());

    book.deferMake();
    // Dropping clears the flag without it ever being taken.
    book.dropDeferredMake();
    EXPECT_FALSE(book.takeDeferredMake());
}

TEST(MakeThreadsTest, IdleHandlerRunsWhenTheLastTicketGoes) {
    MakeThreads book;
    int calls = 0;
    book.setIdleHandler([&] { ++calls; });

    MakeThreads::Ticket a = book.progressThread();
    MakeThreads::Ticket b = book.post();
    a.release();
    EXPECT_EQ(calls, 0);
    b.release();
    // The handler runs when the total falls to zero, not when a only lowers it.
    EXPECT_EQ(calls, 1);

    MakeThreads::Ticket c = book.post();
    c.release();
    EXPECT_EQ(calls, 2);
}

// The window's shut-down: once the wait has returned, every thread has given its ticket back and the idle
// handler that the last of them ran has finished, so the window may go.
TEST(MakeThreadsTest, WaitForThreadsReturnsAfterTheLastThreadAndItsHandler) {
    MakeThreads book;
    std::atomic<bool> handlerDone{false};
    book.setIdleHandler([&] {
        std::this_thread::sleep_for(20ms);
        handlerDone = true;
    });
    for (int i = 0; i < 4; ++i) {
        // Each ticket is taken on the test thread before its thread starts, so the wait cannot
        // find zero counts before all four exist.
        std::thread([ticket = book.progressThread()]() mutable {
            std::this_thread::sleep_for(10ms);
            ticket.release();
        }).detach();
    }
    // The handler sleeps 20ms, so a wait that returned before it finished would leave handlerDone
    // false.
    book.waitForThreads();
    EXPECT_EQ(book.threads(), 0);
    EXPECT_TRUE(handlerDone);
}

TEST(MakeThreadsTest, WaitForWorkerWaitsForThatStageOnly) {
    MakeThreads book;
    MakeThreads::Ticket derivationWorker = book.workerThread(MakeThreads::derivation);
    std::atomic<bool> geometryEnded{false};
    std::thread geometryWorker([&, ticket = book.workerThread(MakeThreads::geometry)]() mutable {
        std::this_thread::sleep_for(20ms);
        geometryEnded = true;
        ticket.release();
    });
    book.waitForWorker(MakeThreads::geometry);
    EXPECT_TRUE(geometryEnded);
    EXPECT_FALSE(book.workerRunning(MakeThreads::geometry));
    EXPECT_TRUE(book.workerRunning(MakeThreads::derivation));
    // The thread must be joined before it is destroyed, or std::thread's destructor ends the
    // program.
    geometryWorker.join();
}

// Many Makes' worth of threads and callbacks from many threads at once, the way the window's threads
// meet the GUI thread; ThreadSanitizer watches the counts, the handler and the waits.
TEST(MakeThreadsTest, ConcurrentTicketsFromManyThreads) {
    MakeThreads book;
    std::atomic<int> idleCalls{0};
    book.setIdleHandler([&] { ++idleCalls; });

    constexpr int rounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&book, t] {
            for (int i = 0; i < rounds; ++i) {
                // Even-numbered threads take derivation tickets and odd ones take geometry
                // tickets; the posted ticket is held until the end of each round, so it overlaps
                // the worker.
                MakeThreads::Ticket worker =
                    book.workerThread(t % 2 == 0 ? MakeThreads::derivation : MakeThreads::geometry);
                MakeThreads::Ticket posted = book.post();
                (void)book.workerRunning(MakeThreads::geometry);
                (void)book.idle();
                worker.release();
                // Rounds 0, 7, …, 196 defer a Make: 29 per thread.
                if (i % 7 == 0)
                    book.deferMake();
            }
        });
    }
    std::thread poller([&book] {
        for (int i = 0; i < rounds; ++i) {
            (void)book.takeDeferredMake();
            (void)book.threads();
            std::this_thread::yield();
        }
    });
    for (std::thread &t : threads)
        t.join();
    poller.join();
    // Waiting after the joins makes sure the last idle handler has finished before idleCalls is
    // read.
    book.waitForThreads();
    EXPECT_TRUE(book.idle());
    // The number of handler calls depends on how the threads interleave, so only at least one is
    // required.
    EXPECT_GE(idleCalls.load(), 1);
    EXPECT_FALSE(book.workerRunning(MakeThreads::derivation));
    EXPECT_FALSE(book.workerRunning(MakeThreads::geometry));
}

} // namespace
