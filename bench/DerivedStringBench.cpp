// Writing the derived string to "temp.ls": the writer as it was before (printf's "%f" per value, through a
// 32 KB buffer) against LString::GetString, side by side in one run, reported as bytes per second of the
// file. The value formatting alone is timed on its own, with the C library's two conversions beside ours.
//
// Both writers write the same file into a scratch folder; the machine's file cache takes it, so the
// figures are the writers' own cost and not the disk's. For a fair comparison run them alternately:
// engine_bench --benchmark_filter='Write|Format' --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true

#include "LString.h"
#include "ValueText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The generation after `steps` steps of axiom=A(1), A(x)->A(x+1)A(x*0.5): every symbol has a value, and
// half of them are fractions with many digits. 22 steps: 4.2 million symbols, 46 MB of text.
void halving(LString &out, float x, int steps) {
    if (steps == 0) {
        out.Append('A');
        out.AppendParameter(x);
        return;
    }
    halving(out, x + 1.0f, steps - 1);
    halving(out, x * 0.5f, steps - 1);
}

const LString &parametricString() {
    static const LString string = [] {
        LString s;
        halving(s, 1.0f, 22);
        return s;
    }();
    return string;
}

// 16.8 million symbols without values, as F->FF derives them.
const LString &plainString() {
    static const LString string = [] {
        LString s;
        for (int i = 0; i < (1 << 24); ++i)
            s.Append('F');
        return s;
    }();
    return string;
}

// The writer before: one snprintf per value into a 32 KB buffer written with fwrite.
void writeAsBefore(const LString &s) {
    std::FILE *file = std::fopen("temp.ls", "w");
    if (file == nullptr)
        return;
    static char buffer[1 << 15];
    std::size_t used = 0;
    auto write = [&](const char *text, std::size_t length) {
        if (used + length > sizeof buffer) {
            std::fwrite(buffer, 1, used, file);
            used = 0;
        }
        std::memcpy(buffer + used, text, length);
        used += length;
    };
    char number[64];
    for (const ZNODE *node = s.ZHead; node != nullptr; node = node->zNext) {
        write(&node->Zeichen, 1);
        if (node->PHead == nullptr)
            continue;
        write("(", 1);
        for (const PNODE *p = node->PHead; p != nullptr; p = p->pNext) {
            const int n = std::snprintf(number, sizeof number, "%f", static_cast<double>(p->Parameter));
            if (n > 0)
                write(number, std::min(static_cast<std::size_t>(n), sizeof number - 1));
            write(p->pNext != nullptr ? "," : ")", 1);
        }
    }
    write("\n", 1);
    std::fwrite(buffer, 1, used, file);
    std::fclose(file);
}

// Runs in a scratch folder of its own, which it removes afterwards.
class InScratchFolder {
public:
    InScratchFolder() : previous(std::filesystem::current_path()) {
        char pattern[] = "/tmp/tirvane-bench-XXXXXX";
        if (const char *made = mkdtemp(pattern)) {
            folder = made;
            std::filesystem::current_path(folder);
        }
    }
    ~InScratchFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    InScratchFolder(const InScratchFolder &) = delete;
    InScratchFolder &operator=(const InScratchFolder &) = delete;

private:
    std::filesystem::path previous;
    std::filesystem::path folder;
};

enum class Writer { Before, Now };

void writeDerivedString(benchmark::State &state, const LString &s, Writer writer) {
    InScratchFolder scratch;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        if (writer == Writer::Before)
            writeAsBefore(s);
        else
            s.GetString();
        state.PauseTiming();
        bytes = std::filesystem::file_size("temp.ls");
        std::filesystem::remove("temp.ls");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void WriteParametric(benchmark::State &state) {
    writeDerivedString(state, parametricString(), static_cast<Writer>(state.range(0)));
}
void WritePlain(benchmark::State &state) {
    writeDerivedString(state, plainString(), static_cast<Writer>(state.range(0)));
}
// Argument 0: the writer before, 1: GetString.
BENCHMARK(WriteParametric)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WritePlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values of the parametric string formatted one by one into memory.
enum class Format { Printf, ToChars, ValueText };

void FormatValues(benchmark::State &state) {
    static const std::vector<float> values = [] {
        std::vector<float> all;
        for (const ZNODE *z = parametricString().ZHead; z != nullptr; z = z->zNext)
            all.push_back(z->PHead->Parameter);
        return all;
    }();
    const auto format = static_cast<Format>(state.range(0));
    std::vector<char> out(values.size() * valueTextMax);
    std::size_t bytes = 0;
    for (auto _ : state) {
        char *end = out.data();
        for (float value : values) {
            switch (format) {
            case Format::Printf:
                end += std::snprintf(end, valueTextMax + 1, "%f", static_cast<double>(value));
                break;
            case Format::ToChars:
                end = std::to_chars(end, end + valueTextMax, static_cast<double>(value),
                                    std::chars_format::fixed, 6)
                          .ptr;
                break;
            case Format::ValueText:
                end = writeValueText(end, value);
                break;
            }
        }
        bytes = static_cast<std::size_t>(end - out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["values_per_s"] = benchmark::Counter(
        static_cast<double>(values.size() * state.iterations()), benchmark::Counter::kIsRate);
}
// Argument 0: snprintf "%f", 1: std::to_chars fixed with 6 decimals, 2: writeValueText.
BENCHMARK(FormatValues)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
