// Interpretation throughput: MakePolyList followed by ScaleAndNormalize on generations of several
// million symbols, reported as symbols per second, with the process's peak resident memory per segment;
// and the memory that the turtle's bracket stack takes per open branch.
//
// Peak resident memory is the process's high-water mark, so run one benchmark per process
// (--benchmark_filter) to read it for that generation alone.

#include "LParserClass.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int32_t targetSymbols = 5'000'000;

// The generation of depth `depth` of one F-rewriting rule, stopped once it holds `limit` symbols.
void expandF(LString &out, std::string_view axiom, std::string_view successor, int depth, int32_t limit) {
    for (char c : axiom) {
        if (out.size >= limit)
            return;
        if (c == 'F' && depth > 0)
            expandF(out, successor, successor, depth - 1, limit);
        else
            out.Append(c);
    }
}

// A parametric tree: every branch draws one F(l,w) with its diameter set by !(w) and forks into two
// bracketed, turned and shortened sub-branches.
void expandTree(LString &out, float l, float w, int depth) {
    out.Append('!');
    out.AppendParameter(w);
    out.Append('F');
    out.AppendParameter(l);
    out.AppendParameter(w);
    if (depth == 0)
        return;
    out.Append('[');
    out.Append('+');
    out.AppendParameter(30.0f);
    out.Append('/');
    out.AppendParameter(137.5f);
    expandTree(out, l * 0.8f, w * 0.7f, depth - 1);
    out.Append(']');
    out.Append('[');
    out.Append('-');
    out.AppendParameter(25.0f);
    out.Append('\\');
    out.AppendParameter(90.0f);
    expandTree(out, l * 0.7f, w * 0.6f, depth - 1);
    out.Append(']');
}

// The engine's console trace would interleave with the benchmark's report.
class SilenceStdout {
public:
    SilenceStdout() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilenceStdout() {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    SilenceStdout(const SilenceStdout &) = delete;
    SilenceStdout &operator=(const SilenceStdout &) = delete;

private:
    int saved;
};

double peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

double residentBytes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void interpret(benchmark::State &state, LString *generation, float wgamma) {
    LParserClass engine;
    const int32_t symbols = generation->size;
    engine.SetString(generation);
    engine.wgamma = wgamma;
    {
        SilenceStdout quiet;
        for (auto _ : state) {
            engine.MakePolyList();
            engine.ScaleAndNormalize(1.0f);
        }
    }
    const double segments = engine.numoflines.load();
    const double peak = peakResidentBytes();
    state.SetItemsProcessed(state.iterations() * symbols);
    state.counters["symbols"] = symbols;
    state.counters["segments"] = segments;
    state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_rss_B_per_segment"] = segments > 0 ? peak / segments : 0.0;
}

void QuadraticKoch(benchmark::State &state) {
    auto *generation = new LString;
    expandF(*generation, "F-F-F-F", "F-F+F+FF-F-F+F", 7, targetSymbols);
    interpret(state, generation, 90.0f);
}
BENCHMARK(QuadraticKoch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BushyTree(benchmark::State &state) {
    auto *generation = new LString;
    expandF(*generation, "F", "FF-[-F+F+F]+[+F-F-F]", 7, INT32_MAX);
    interpret(state, generation, 22.5f);
}
BENCHMARK(BushyTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void ParametricTree(benchmark::State &state) {
    auto *generation = new LString;
    expandTree(*generation, 10.0f, 1.0f, 19);
    interpret(state, generation, 30.0f);
}
BENCHMARK(ParametricTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// A generation of brackets that are never closed: every '[' keeps its saved turtle state to the end of
// the interpretation, so the peak resident memory above what the process held before is the bracket
// stack, reported per branch; so is what the process still holds once the interpretation has ended.
void OpenBranches(benchmark::State &state) {
    auto *generation = new LString;
    const auto branches = static_cast<int32_t>(state.range(0));
    for (int32_t i = 0; i < branches; ++i)
        generation->Append('[');
    LParserClass engine;
    engine.SetString(generation);
    const double before = residentBytes();
    {
        SilenceStdout quiet;
        for (auto _ : state)
            engine.MakePolyList();
    }
    const double after = residentBytes();
    const double peak = peakResidentBytes();
    state.SetItemsProcessed(state.iterations() * branches);
    state.counters["branches"] = engine.numofbranches.load();
    state.counters["peak_rss_B_per_branch"] = (peak - before) / branches;
    state.counters["kept_rss_B_per_branch"] = (after - before) / branches;
}
BENCHMARK(OpenBranches)->Arg(1 << 21)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
