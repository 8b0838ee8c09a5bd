#include "FunctionParser.h"

#include <benchmark/benchmark.h>

namespace {

// Evaluations per second of one compiled expression, the way a rule evaluates its conditions and
// successor parameters for every symbol it rewrites.
void evaluate(benchmark::State &state, const char *text, const char *vars) {
    FunctionParser parser;
    if (parser.Parse(text, vars) != -1) {
        state.SkipWithError(parser.ErrorMsg());
        return;
    }
    double values[] = {0.75, 1.5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(parser.Eval(values));
        values[0] += 0.125;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EvalProductAndSine(benchmark::State &state) {
    evaluate(state, "x*0.5+sin(y)", "x,y");
}
BENCHMARK(BM_EvalProductAndSine);

void BM_EvalCondition(benchmark::State &state) {
    evaluate(state, "(a>1)&(b<2)", "a,b");
}
BENCHMARK(BM_EvalCondition);

void BM_ParseTypical(benchmark::State &state) {
    FunctionParser parser;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.Parse("if(t>2,min(l*0.8,w)+sin(a/2),l^2-1)", "l,w,a,t"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTypical);

} // namespace
