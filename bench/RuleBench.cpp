#include "LString.h"
#include "RuleClass.h"

#include <benchmark/benchmark.h>

namespace {

// A branching rule with four parametric symbols, the shape of most parametric descriptions.
constexpr const char *branchingRule = "A(l,w)->F(l,w)[+A(l*1.5,w*0.7)][-A(l*1.5,w*0.7)]F(l*0.5,w)";

void EinsatzStringCalls(benchmark::State &state) {
    RuleClass rule;
    rule.ReadRule(branchingRule);
    double values[2] = {1.0, 0.5};
    for (auto _ : state) {
        LString *result = rule.EinsatzString(values);
        benchmark::DoNotOptimize(result);
        values[0] += 1e-9;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EinsatzStringCalls);

// One rule application as the derivation does it: test the conditions, instantiate, copy the
// result onto the end of the generation being built.
void RuleApplicationIntoGeneration(benchmark::State &state) {
    RuleClass rule;
    rule.ReadRule("A(l,w):(l>0,w<100)->F(l,w)[+A(l*1.5,w*0.7)][-A(l*1.5,w*0.7)]F(l*0.5,w)");
    const double values[2] = {1.0, 0.5};
    LString generation;
    for (auto _ : state) {
        if (rule.Checkbed(values))
            generation.Append(rule.EinsatzString(values));
        if (generation.size > 10'000'000) {
            state.PauseTiming();
            generation.Destroy();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RuleApplicationIntoGeneration);

void AppendSymbolsWithParameters(benchmark::State &state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        LString s;
        for (int i = 0; i < count; ++i) {
            s.Append('F');
            s.AppendParameter(1.0f);
            s.AppendParameter(0.5f);
        }
        benchmark::DoNotOptimize(s.ZTail);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(AppendSymbolsWithParameters)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
