// Any description text loads, derives (at most three steps, capped in size) and is interpreted
// without a crash, a hang or a write past a buffer.
#include "LParserClass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A generation that grows past this many symbols is cancelled, as the window's "Stop!" would.
constexpr int symbolCap = 200000;
constexpr int stepCap = 3;

// Cancels the derivation of the engine it watches once the generation under construction passes
// the cap. The engine is only named while its derivation runs, so no later run is cancelled.
class SizeWatch {
public:
    SizeWatch() : thread([this] { watch(); }) { thread.detach(); }

    void start(LParserClass *engine) {
        std::lock_guard<std::mutex> lock(mutex);
        watched = engine;
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        watched = nullptr;
    }

private:
    void watch() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (watched != nullptr && watched->buildlength.load() > symbolCap)
                    watched->Abbrechen();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::mutex mutex;
    LParserClass *watched = nullptr;
    std::thread thread;
};

// The loader writes "temp.lin" into the current directory, so each load runs in a folder of the
// fuzzer's own; the directory is changed back at once, since libFuzzer reads and writes its corpus
// by relative names. The console trace goes nowhere.
struct Setting {
    SizeWatch *watch;
    std::string folder;
    int home;
};

Setting &setUp() {
    static Setting setting = [] {
        char pattern[] = "/tmp/tirvane-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        const int home = open(".", O_RDONLY | O_DIRECTORY);
        if (home < 0 || std::freopen("/dev/null", "w", stdout) == nullptr)
            std::abort();
        return Setting{new SizeWatch, pattern, home};
    }();
    return setting;
}

// Loads the text as the window does, in the fuzzer's folder.
void load(LParserClass &engine, const std::string &text, const Setting &setting) {
    if (chdir(setting.folder.c_str()) != 0)
        std::abort();
    // Text with a zero byte cannot pass through LoadText; such a file is loaded as it stands.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        if (std::FILE *file = std::fopen("fuzz.lin", "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        engine.Load("fuzz.lin");
    } else {
        engine.LoadText(text.c_str());
    }
    if (fchdir(setting.home) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setting &setting = setUp();
    SizeWatch &watch = *setting.watch;
    const std::string text(reinterpret_cast<const char *>(data), size);

    LParserClass engine;
    load(engine, text, setting);
    engine.PrintRules();

    engine.steps = std::min(engine.steps.load(), stepCap);
    watch.start(&engine);
    engine.Run();
    watch.stop();
    engine.abbruchjetzt = false;
    if (engine.parserunning || engine.returnstring == nullptr ||
        engine.currentlength.load() != engine.returnstring->size)
        std::abort();

    engine.MakePolyList();
    engine.ScaleAndNormalize(1.0f);
    return 0;
}
