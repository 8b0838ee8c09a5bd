#include "LParserClass.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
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
