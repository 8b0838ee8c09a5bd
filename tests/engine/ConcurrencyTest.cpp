#include "LParserClass.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using testsupport::CaptureStdout;
using testsupport::ScratchDir;

namespace {

// Grows to about a million symbols in six generations, with branches, so each stage runs long enough
// for the other threads to meet it at work.
const char *const kBush = "axiom=F\n"
                          "gamma=22.5\n"
                          "steps=6\n"
                          "F->FF-[-F+F+F]+[+F-F-F]\n";

struct Observations {
    int polls = 0;
    bool sawParseRunning = false;
    bool sawPolyRunning = false;
    bool habestringWhenParseFell = false;
    bool parseFell = false;
    bool invariantBroken = false;
};

/// Reads every flag and counter the window's progress display reads, every millisecond, until the
/// worker is done, the way the progress thread does it.
Observations poll(const LParserClass &engine, const std::atomic<bool> &workerDone) {
    Observations seen;
    bool parseWasRunning = false;
    while (!workerDone.load()) {
        const bool parsing = engine.parserunning.load();
        const bool habe = engine.habestring.load();
        const bool drawing = engine.polyrunning.load();
        const int step = engine.currentstep.load();
        const int steps = engine.steps.load();
        const int lines = engine.numoflines.load();
        const int polys = engine.numofpolys.load();
        const int branches = engine.numofbranches.load();
        const int depth = engine.t.maxbracketdepth.load();
        const int building = engine.buildlength.load();
        const int current = engine.currentlength.load();
        (void)engine.abbruchjetzt.load();

        if (step < 0 || step > steps || lines < 0 || polys < 0 || branches < 0 || depth < 0 || building < 0 ||
            current < 0)
            seen.invariantBroken = true;
        if (parsing) {
            seen.sawParseRunning = true;
            parseWasRunning = true;
        } else if (parseWasRunning) {
            // The finished flag is stored before the running flag falls.
            seen.parseFell = true;
            seen.habestringWhenParseFell = habe || engine.habestring.load();
            parseWasRunning = false;
        }
        seen.sawPolyRunning = seen.sawPolyRunning || drawing;
        ++seen.polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen;
}

struct Outcome {
    const char *runResult = "not run";
    bool interpreted = false;
};

/// The geometry worker's road: derive, then interpret and centre when a finished generation exists.
Outcome deriveAndInterpret(LParserClass &engine) {
    Outcome outcome;
    outcome.runResult = engine.Run();
    if (engine.habestring.load()) {
        engine.MakePolyList();
        engine.ScaleAndNormalize(1.0f);
        outcome.interpreted = true;
    }
    return outcome;
}

} // namespace

/// One engine with the bush loaded; the worker derives and interprets it while this thread polls.
class EngineConcurrency : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.LoadText(kBush), nullptr); }

    /// Runs the worker to its end while this thread polls, and `alongside` runs on a third thread.
    Observations runWorker(const std::function<void()> &alongside = [] {}) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            outcome = deriveAndInterpret(engine);
            done.store(true);
        });
        std::thread third(alongside);
        Observations seen = poll(engine, done);
        worker.join();
        third.join();
        return seen;
    }

    ScratchDir scratch;
    CaptureStdout quiet;
    LParserClass engine;
    Outcome outcome;
};

TEST_F(EngineConcurrency, WorkerRunsToTheEndWhileAnotherThreadPolls) {
    const Observations seen = runWorker();

    EXPECT_EQ(outcome.runResult, nullptr);
    EXPECT_TRUE(outcome.interpreted);
    EXPECT_TRUE(engine.habestring.load());
    EXPECT_FALSE(engine.parserunning.load());
    EXPECT_FALSE(engine.polyrunning.load());
    EXPECT_EQ(engine.currentstep.load(), 6);
    EXPECT_EQ(engine.currentlength.load(), engine.returnstring->size);
    EXPECT_GT(engine.numoflines.load(), 0);
    EXPECT_GT(seen.polls, 0);
    EXPECT_FALSE(seen.invariantBroken);
    if (seen.parseFell) {
        EXPECT_TRUE(seen.habestringWhenParseFell);
    }
}

// A third thread cancels at different moments: during the derivation, during the interpretation, or
// after all work; whatever it meets, every flag ends down, and a cancelled stage leaves no finished
// generation behind.
class EngineConcurrencyCancel : public EngineConcurrency, public ::testing::WithParamInterface<int> {};

TEST_P(EngineConcurrencyCancel, CancelFromAnotherThreadStopsTheStage) {
    const Observations seen = runWorker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
        engine.Abbrechen();
    });

    EXPECT_EQ(outcome.runResult, nullptr);
    EXPECT_FALSE(engine.parserunning.load());
    EXPECT_FALSE(engine.polyrunning.load());
    EXPECT_FALSE(seen.invariantBroken);
    if (!engine.habestring.load()) {
        // Stopped on the request, which the stopping stage clears.
        EXPECT_FALSE(engine.abbruchjetzt.load());
    }
    ASSERT_NE(engine.returnstring, nullptr);
    EXPECT_EQ(engine.currentlength.load(), engine.returnstring->size);
}

INSTANTIATE_TEST_SUITE_P(AtDifferentMoments, EngineConcurrencyCancel, ::testing::Values(0, 2, 10, 40, 150));

namespace {

/// Records every store of the engine's flags, in the order the engine makes them. Stores a few
/// instructions apart are in the wrong order for no longer than that, which no poll would ever see.
class FlagLog {
public:
    explicit FlagLog(const LParserClass &watched) : engine(watched) {
        current = this;
        EngineFlag::observer = &record;
    }
    ~FlagLog() {
        EngineFlag::observer = nullptr;
        current = nullptr;
    }
    FlagLog(const FlagLog &) = delete;
    FlagLog &operator=(const FlagLog &) = delete;

    const std::string &text() const { return log; }

private:
    static void record(const EngineFlag &flag, bool value) {
        const LParserClass &e = current->engine;
        const char *name = &flag == &e.habestring     ? "habestring"
                           : &flag == &e.parserunning ? "parserunning"
                           : &flag == &e.polyrunning  ? "polyrunning"
                           : &flag == &e.abbruchjetzt ? "abbruchjetzt"
                                                      : "other";
        current->log += std::string(current->log.empty() ? "" : " ") + name + (value ? "+" : "-");
    }

    static inline FlagLog *current = nullptr;
    const LParserClass &engine;
    std::string log;
};

/// Puts a line-buffered stream in place of stdout that hands each line to `onLine` on the printing
/// thread, at the moment the engine prints it.
class StdoutLines {
public:
    explicit StdoutLines(std::function<void(const std::string &)> lineHandler)
        : onLine(std::move(lineHandler)) {
        std::fflush(stdout);
        saved = stdout;
        stream = fopencookie(this, "w", cookie_io_functions_t{nullptr, &write, nullptr, nullptr});
        setvbuf(stream, nullptr, _IOLBF, 0);
        stdout = stream;
    }
    ~StdoutLines() {
        stdout = saved;
        std::fclose(stream);
    }
    StdoutLines(const StdoutLines &) = delete;
    StdoutLines &operator=(const StdoutLines &) = delete;

private:
    static ssize_t write(void *cookie, const char *bytes, size_t size) {
        auto *self = static_cast<StdoutLines *>(cookie);
        self->pending.append(bytes, size);
        for (std::size_t end = self->pending.find('\n'); end != std::string::npos;
             end = self->pending.find('\n')) {
            self->onLine(self->pending.substr(0, end));
            self->pending.erase(0, end + 1);
        }
        return static_cast<ssize_t>(size);
    }

    std::function<void(const std::string &)> onLine;
    std::FILE *saved = nullptr;
    std::FILE *stream = nullptr;
    std::string pending;
};

struct FlagOrderCase {
    const char *name;
    const char *description;
    bool cancelFirst;   // cancel requested before the stage starts
    bool cancelOnError; // cancel requested while the expression error is reported
    bool interpret;     // the stage is the interpretation of the loaded axiom, else the derivation
    const char *stores; // every flag store of the stage, in order
};

} // namespace

// A poller that sees a running flag fall tells success from failure by `habestring`; the engine
// stores it before the running flag falls, and a cancel is cleared before the flag falls too.
TEST(EngineFlagOrder, FlagsAreStoredInTheOrderPollersRelyOn) {
    const FlagOrderCase cases[] = {
        {"derivation ends", "axiom=F\nF->FF\nsteps=2\n", false, false, false,
         "parserunning+ habestring- habestring+ parserunning-"},
        {"derivation cancelled", "axiom=F\nF->FF\nsteps=2\n", true, false, false,
         "parserunning+ habestring- habestring- abbruchjetzt- parserunning-"},
        {"derivation stops on an expression error while a cancel arrives", "axiom=F\nF->G(1+)\nsteps=2\n",
         false, true, false,
         "parserunning+ habestring- abbruchjetzt+ habestring- abbruchjetzt- parserunning-"},
        {"interpretation ends", "axiom=F+F\n", false, false, true, "polyrunning+ polyrunning-"},
        {"interpretation cancelled", "axiom=F+F\n", true, false, true,
         "polyrunning+ habestring- abbruchjetzt- polyrunning-"},
    };
    for (const FlagOrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        LParserClass engine;
        {
            CaptureStdout quiet;
            ASSERT_EQ(engine.LoadText(c.description), nullptr);
        }
        if (c.cancelFirst)
            engine.Abbrechen();
        std::string stores;
        {
            StdoutLines console([&](const std::string &line) {
                if (c.cancelOnError && line.rfind("FEHLER!", 0) == 0)
                    engine.Abbrechen();
            });
            FlagLog log(engine);
            if (c.interpret)
                engine.MakePolyList();
            else
                engine.Run();
            stores = log.text();
        }
        EXPECT_EQ(stores, c.stores);
        EXPECT_FALSE(engine.abbruchjetzt.load());
    }
}
