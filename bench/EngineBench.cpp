#include "LParserClass.h"
#include "NodeBlock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The loader writes its work file into the current directory; the benchmarks load from a folder
// of their own so that nothing of the caller's is touched.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/tirvane-bench-XXXXXX";
        if (const char *made = mkdtemp(pattern))
            path = made;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const char *load(LParserClass &engine, const std::string &text) const {
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
        const char *result = engine.LoadText(text.c_str());
        std::filesystem::current_path(previous);
        return result;
    }

private:
    std::filesystem::path path;
};

const ScratchFolder &scratch() {
    static const ScratchFolder folder;
    return folder;
}

// Peak resident memory of the whole process so far, in bytes; meaningful per system only when the
// benchmark runs on its own (--benchmark_filter).
double peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Resident memory now, in bytes.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Loads the description, then times only the derivation. Counters: the symbols of the last
// generation, those symbols per second of derivation, and the process's peak memory per symbol.
// The process before any benchmark ran; every derivation's peak is measured from here, since the
// benchmark library runs each benchmark more than once.
const double startResident = residentBytes();

void deriveDescription(benchmark::State &state, const std::string &description) {
    LParserClass engine;
    int symbols = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (scratch().load(engine, description) != nullptr) {
            state.SkipWithError("description did not load");
            return;
        }
        state.ResumeTiming();
        if (engine.Run() != nullptr) {
            state.SkipWithError("derivation failed");
            return;
        }
        symbols = engine.currentlength.load();
    }
    state.counters["symbols"] = symbols;
    state.counters["symbols_per_s"] = benchmark::Counter(
        static_cast<double>(symbols) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_bytes_per_symbol"] = peakResidentBytes() / (symbols > 0 ? symbols : 1);
    // What the derivation added to the process at its peak: the figure that compares across systems.
    state.counters["engine_peak_bytes_per_symbol"] =
        (peakResidentBytes() - startResident) / (symbols > 0 ? symbols : 1);
}

void QuadraticKochIsland(benchmark::State &state) {
    deriveDescription(state, "axiom=F-F-F-F\nF->F-F+F+FF-F-F+F\nsteps=7\n");
}
BENCHMARK(QuadraticKochIsland)->Unit(benchmark::kMillisecond)->UseRealTime();

void BranchingBush(benchmark::State &state) {
    deriveDescription(state, "axiom=F\nF->FF-[-F+F+F]+[+F-F-F]\nsteps=7\n");
}
BENCHMARK(BranchingBush)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every A is tested against a condition and instantiated with evaluated expressions; when the
// condition fails the second rule restarts the branch.
void ParametricTree(benchmark::State &state) {
    deriveDescription(state, "axiom=A(1,1)\n"
                             "A(l,w):(l<20)->F(l,w)[+A(l*1.5,w*0.7)][-A(l*1.5,w*0.7)]\n"
                             "A(l,w)->F(l,w)A(1,w)\n"
                             "steps=22\n");
}
BENCHMARK(ParametricTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// Left and right contexts found across branches, with turns passed over.
void ContextSensitiveBranches(benchmark::State &state) {
    deriveDescription(state, "axiom=A[+B]A\n"
                             "ignore=+-\n"
                             "A<A->A[-B]A\n"
                             "B>A->B+A\n"
                             "A->AB\n"
                             "B->A\n"
                             "steps=18\n");
}
BENCHMARK(ContextSensitiveBranches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The systems compared with another L-system library, at the step counts of the comparison.
const char *const kochIsland = "axiom=F-F-F-F\nF->F-F+F+FF-F-F+F\n";
const char *const hogeweg = "axiom=F1F1F1\nignore=+-F\n"
                            "0<0>0->0\n0<0>1->1[+F1F1]\n0<1>0->1\n0<1>1->1\n"
                            "1<0>0->0\n1<0>1->1F1\n1<1>0->0\n1<1>1->0\n";

void Compared(benchmark::State &state, const std::string &rules) {
    deriveDescription(state, rules + "steps=" + std::to_string(state.range(0)) + "\n");
}
BENCHMARK_CAPTURE(Compared, KochIsland, std::string(kochIsland))
    ->Arg(5)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Compared, Bush, std::string("axiom=F\nF->FF-[-F+F+F]+[+F-F-F]\n"))
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Compared, Plant, std::string("axiom=X\nX->F[+X][-X]FX\nF->FF\n"))
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Compared, Algae, std::string("axiom=A\nA->AB\nB->A\n"))
    ->Arg(33)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Compared, ParametricKoch, std::string("axiom=F(1)\nF(x)->F(x/3)+F(x/3)--F(x/3)+F(x/3)\n"))
    ->Arg(9)
    ->Arg(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Compared, Hogeweg, std::string(hogeweg))
    ->Arg(40)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Every C looks back past all the A before it (passed over) and the branches between them: 131 k and
// 262 k symbols, linear in the length.
BENCHMARK_CAPTURE(Compared, LongLeftContext, std::string("axiom=BA\nignore=A\nA->A[C]A\nB<C->C\n"))
    ->Arg(15)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// How long a cancel takes: the derivation runs on a thread of its own until generation `step` has
// `partial` symbols built, then it is cancelled; the time is from the request to Run's return. A cold
// run starts with a new engine and an empty block cache, as the first derivation of a process does; a
// warm one repeats the derivation in the same engine, after one that is not timed.
// Counters: the symbols of the last complete generation and of the partial one.
void cancelLatency(benchmark::State &state, const std::string &description, int step, int partial) {
    const bool cold = state.range(0) != 0;
    auto engine = std::make_unique<LParserClass>();
    int complete = 0;
    int built = 0;
    // One cancelled derivation: the time to the return, or a negative time when it was not cancelled
    // in the generation asked for.
    auto cancelOnce = [&]() -> double {
        if (scratch().load(*engine, description) != nullptr)
            return -1.0;
        engine->currentstep.store(0); // what the last run left
        std::chrono::steady_clock::time_point returned;
        std::thread worker([&] {
            engine->Run();
            returned = std::chrono::steady_clock::now();
        });
        // The count of the generation before stays until the next one starts.
        while (engine->currentstep.load() < step)
            std::this_thread::yield();
        while (engine->buildlength.load() >= partial)
            std::this_thread::yield();
        while (engine->buildlength.load() < partial)
            std::this_thread::yield();
        const auto requested = std::chrono::steady_clock::now();
        engine->Abbrechen();
        worker.join();
        // The sizes are read without writing the generations the stop parked out as strings.
        const GenerationSlot &current = engine->Str[engine->StrSwitch ? 1 : 0];
        const GenerationSlot &other = engine->Str[engine->StrSwitch ? 0 : 1];
        if (engine->returnstring.target() != &current || engine->currentstep.load() != step)
            return -1.0;
        complete = static_cast<int>(current.symbols());
        built = static_cast<int>(other.symbols());
        return std::chrono::duration<double>(returned - requested).count();
    };
    if (!cold && cancelOnce() < 0.0) {
        state.SkipWithError("the derivation was not cancelled in the generation asked for");
        return;
    }
    double fastest = 0.0;
    double slowest = 0.0;
    for (auto _ : state) {
        if (cold) {
            engine = std::make_unique<LParserClass>();
            NodeBlock::trimCache();
        }
        const double seconds = cancelOnce();
        if (seconds < 0.0) {
            state.SkipWithError("the derivation was not cancelled in the generation asked for");
            return;
        }
        state.SetIterationTime(seconds);
        fastest = fastest == 0.0 ? seconds : std::min(fastest, seconds);
        slowest = std::max(slowest, seconds);
    }
    state.counters["complete"] = complete;
    state.counters["partial"] = built;
    // The mean hides how far apart single stops lie: the first touch of fresh memory can cost the most.
    state.counters["fastest_ms"] = fastest * 1000.0;
    state.counters["slowest_ms"] = slowest * 1000.0;
}

// Each symbol doubles: cancelled halfway through the generation after 16.8 M and 33.6 M symbols.
const char *const doubling = "axiom=F\nF->FF\nsteps=40\n";
// A parametric system that grows to 2^20 (or 2^23) symbols and then rewrites the same string forever.
std::string steady(int depth) {
    return "axiom=A(0)\nA(x):(x<" + std::to_string(depth) + ")->A(x+1)A(x+1)\nA(x)->A(x)\nsteps=1000000000\n";
}
// Contexts found across branches: cancelled 4 M symbols into the generation after 4.8 M symbols.
const char *const contexts = "axiom=A[+B]A\nignore=+-\nA<A->A[-B]A\nB>A->B+A\nA->AB\nB->A\nsteps=40\n";

void CancelDoubling16M(benchmark::State &state) {
    cancelLatency(state, doubling, 25, 1 << 24);
}
void CancelDoubling33M(benchmark::State &state) {
    cancelLatency(state, doubling, 26, 1 << 25);
}
void CancelSteady1M(benchmark::State &state) {
    cancelLatency(state, steady(20), 22, 1 << 19);
}
void CancelSteady8M(benchmark::State &state) {
    cancelLatency(state, steady(23), 25, 1 << 22);
}
void CancelContexts(benchmark::State &state) {
    cancelLatency(state, contexts, 18, 4 << 20);
}
// Argument 1: cold, 0: warm.
BENCHMARK(CancelDoubling16M)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(CancelDoubling33M)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(CancelSteady1M)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(CancelSteady8M)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(CancelContexts)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
