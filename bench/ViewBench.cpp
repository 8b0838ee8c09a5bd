// Paint time of the 3D view: one GLPaint of a large geometry into the view's own framebuffer, finished
// with glFinish, reported as segments drawn per second. It needs an X display with OpenGL; run it
// under xvfb-run (xvfb-run -a ./build/bench/view_bench).

#include "LParserClass.h"
#include "OpenGLExample.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>

namespace {

// A wide bushy tangle: segments of varying colour and width, and small quadrilaterals, one polygon
// for every ten segments.
void fill(LParserClass &engine, int segments) {
    engine.minscale = 0.2f;
    for (int i = 0; i < 10; ++i) {
        colorindex[i][0] = 25.0f * static_cast<float>(i);
        colorindex[i][1] = 255.0f - 25.0f * static_cast<float>(i);
        colorindex[i][2] = 128.0f;
    }
    for (int i = 0; i < segments; ++i) {
        const float a = static_cast<float>(i) * 0.001f;
        const float r = 0.5f + 0.5f * std::sin(a * 7.0f);
        auto *l = new linestruct;
        l->p1 = {r * std::cos(a), r * std::sin(a), a * 0.01f - 1.0f};
        l->p2 = {r * std::cos(a + 0.01f), r * std::sin(a + 0.01f), a * 0.01f - 0.99f};
        l->col[0] = l->col[1] = l->col[2] = i % 10;
        l->segdia = l->segdiaold = 1.0f + static_cast<float>((i / 50) % 4);
        engine.LineSpeicher.Append(l);
    }
    for (int i = 0; i < segments / 10; ++i) {
        const float a = static_cast<float>(i) * 0.01f;
        const float x = std::cos(a), y = std::sin(a), z = std::sin(a * 3.0f);
        auto *p = new PunktListClass;
        p->Append(new ppunktstruct{x, y, z});
        p->Append(new ppunktstruct{x + 0.05f, y, z});
        p->Append(new ppunktstruct{x + 0.05f, y + 0.05f, z});
        p->Append(new ppunktstruct{x, y + 0.05f, z + 0.02f});
        engine.PolySpeicher.Append(p);
    }
}

void BM_PaintLargeGeometry(benchmark::State &state) {
    const int segments = static_cast<int>(state.range(0));
    LParserClass engine;
    fill(engine, segments);
    OpenGLExample view;
    view.LParser = &engine;
    view.resize(408, 512);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the view was not shown");
        return;
    }
    view.makeCurrent();
    for (auto _ : state) {
        view.GLPaint(0, 0, view.width(), view.height());
        glFinish();
    }
    view.doneCurrent();
    state.SetItemsProcessed(state.iterations() * segments);
    state.counters["polygons"] = segments / 10;
}
BENCHMARK(BM_PaintLargeGeometry)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Qt takes its own options (such as -platform) out of the arguments before the benchmark reads them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
