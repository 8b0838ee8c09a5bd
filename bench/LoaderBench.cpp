/*
 * Times LParserClass::Load on a description file holding an axiom and N copies of one line, and
 * measures the heap it keeps per line. LoadLines writes the file once. In each iteration it builds
 * a fresh engine outside the timing, loads the file with stdout sent to /dev/null by
 * DiscardStdout, and deletes the engine, also untimed.
 */
#include "LParserClass.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// The console trace of a large load goes nowhere while it is timed; it is written all the same.
class DiscardStdout {
public:
    DiscardStdout() {
        // Flushing first sends text already buffered to the real stdout. If /dev/null cannot be
        // opened, output stays on the console.
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~DiscardStdout() {
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    }
    DiscardStdout(const DiscardStdout &) = delete;
    DiscardStdout &operator=(const DiscardStdout &) = delete;

private:
    int saved = -1;
};

// Loads a description of an axiom and as many copies of one line as the argument says. Counters: lines
// per second and the heap bytes the engine holds per line once loaded.
void LoadLines(benchmark::State &state, const std::string &line) {
    const auto lines = static_cast<int>(state.range(0));
    // The process id in the name keeps benchmark processes running at once from writing the same
    // file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("tirvane-loader-bench-" + std::to_string(getpid()) + ".lin");
    {
        std::string text = "axiom=F\n";
        for (int i = 0; i < lines; ++i)
            text += line + "\n";
        std::FILE *out = std::fopen(file.c_str(), "wb");
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
            state.SkipWithError("cannot write the description");
            if (out != nullptr)
                std::fclose(out);
            return;
        }
        std::fclose(out);
    }
    double heapPerLine = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *engine = new LParserClass;
        // Read after the engine is constructed, so the engine's own allocation is not counted. For
        // example, 20 MB of growth over 200,000 lines gives 100 bytes per line. Each iteration
        // overwrites the figure, so the counter shows the last load.
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        const char *result = nullptr;
        {
            DiscardStdout quiet;
            result = engine->Load(file.c_str());
        }
        state.PauseTiming();
        heapPerLine = static_cast<double>(mallinfo2().uordblks - before) / lines;
        delete engine;
        state.ResumeTiming();
        if (result != nullptr) {
            state.SkipWithError(result);
            // Break, not return, so the file is still removed and the counters are still set.
            break;
        }
    }
    std::filesystem::remove(file);
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(lines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["heap_bytes_per_line"] = heapPerLine;
}
BENCHMARK_CAPTURE(LoadLines, Plain, std::string("F->F"))->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadLines, NamesAndConditions, std::string("F(x):(x>1)->F(x*2)+F(x/2)"))
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadLines, Shapes, std::string("shapedefine S(a)->leaf(a)"))
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);

} // namespace
