// Catalogue load (parse and build all entries) beside a DOM parse of the same texts.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"

namespace {

void LoadPluginCatalog(benchmark::State& state) {
    std::size_t bytes = velkin::catalog::curated_text().size() + velkin::catalog::imported_text().size();
    for (auto _ : state) {
        auto r = velkin::catalog::load_plugin_catalog();
        if (!r.ok() || r.value().size() != 1000) state.SkipWithError("catalogue did not load");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The same load with the release of the previous result kept out of the timing.
void LoadPluginCatalogBuildOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto r = velkin::catalog::load_plugin_catalog();
        if (!r.ok() || r.value().size() != 1000) state.SkipWithError("catalogue did not load");
        state.PauseTiming();
        { auto drop = std::move(r); }
        state.ResumeTiming();
    }
}

void NlohmannDomParse(benchmark::State& state) {
    auto a = velkin::catalog::curated_text();
    auto b = velkin::catalog::imported_text();
    for (auto _ : state) {
        auto x = nlohmann::json::parse(a);
        auto y = nlohmann::json::parse(b);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (a.size() + b.size())));
}

}  // namespace

BENCHMARK(LoadPluginCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPluginCatalogBuildOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
