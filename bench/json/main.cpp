// Reading and writing a 2.5 MB array of records with our reader and
// writer, beside nlohmann's DOM parse and dump of the same text.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "model/records.hpp"

using namespace velkin;

namespace {

// Appends records until their serialized sizes add up to at least 2,500,000 bytes. The test runs
// before each new record, so the total overshoots by at most one record. The extra byte per record
// counts a separator between array elements.
std::vector<model::InstalledPluginRecord> make_records() {
    std::vector<model::InstalledPluginRecord> out;
    std::size_t bytes = 0;
    for (int k = 0; bytes < 2'500'000; ++k) {
        model::InstalledPluginRecord r;
        r.pluginId = "plugin-" + std::to_string(k);
        // k % 40 gives versions 1.0.3 through 1.39.3, so every version string repeats every 40
        // records.
        r.installedVersion = "1." + std::to_string(k % 40) + ".3";
        r.installedAt = "2026-03-04T05:06:07.123+00:00";
        r.installLocation = "/home/user/.config/obs-studio/plugins/plugin-" + std::to_string(k);
        // Each record gets six file paths under its install location, for example
        // ".../plugin-0/bin/64bit/file-5.dll" when k is 0 and f is 5.
        for (int f = 0; f < 6; ++f)
            r.installedFiles.push_back(r.installLocation + "/bin/64bit/file-" + std::to_string(f) + ".dll");
        r.status = model::InstalledPluginStatus::Installed;
        r.sourceType = model::InstalledPluginSourceType::Archive;
        r.installKind = model::InstallKind::Full;
        r.packageId = "windows-zip";
        r.installMethod = model::InstallMethod::Managed;
        r.backup = model::InstallBackupRecord{"/home/user/.local/share/com.velkin.desktop/install-backups/x", {}, {"a"}};
        r.verificationStatus = model::VerificationStatus::Verified;
        r.lastVerifiedAt = r.installedAt;
        // Each record is serialized once here only to measure its length, so building the data
        // costs about one extra compact write of the whole array.
        bytes += model::to_compact(r).size() + 1;
        out.push_back(std::move(r));
    }
    return out;
}

const std::vector<model::InstalledPluginRecord>& records() {
    // Built once on the first call and then shared by every benchmark and by main. The language
    // makes this first initialization happen only once even if several threads call it.
    static const auto r = make_records();
    return r;
}

const std::string& text() {
    // All the read benchmarks parse this one string. Every bytes-processed figure uses its size,
    // including the pretty writer, whose output is longer.
    static const std::string t = model::to_compact(records());
    return t;
}

void TypedRead(benchmark::State& state) {
    for (auto _ : state) {
        auto r = model::read_text<std::vector<model::InstalledPluginRecord>>(text());
        // A failed read marks the run as errored, so a wrong result is never reported as a timing.
        if (!r.ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    // Throughput is the compact text size times the number of iterations, so reads and writes are
    // compared over the same volume of bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void TypedWriteCompact(benchmark::State& state) {
    for (auto _ : state) {
        auto s = model::to_compact(records());
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void TypedWritePretty(benchmark::State& state) {
    for (auto _ : state) {
        auto s = model::to_pretty(records());
        benchmark::DoNotOptimize(s);
    }
    // The pretty text is larger than text(), but the figure still counts compact bytes. This keeps
    // its MB/s comparable with the compact writer.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void NlohmannDump(benchmark::State& state) {
    // Parsing happens once, outside the timed loop, so only dump() is measured.
    auto v = nlohmann::json::parse(text());
    for (auto _ : state) {
        auto s = v.dump();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

}  // namespace

// Registration order is the run order: the two reads come first, then the three writes, each
// reported in milliseconds.
BENCHMARK(TypedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedWriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Calling records() and text() here builds both statics before any benchmark starts. Otherwise
    // their one-time cost would fall inside the first timed loop.
    std::printf("record array: %zu records, %.2f MB\n", records().size(), text().size() / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
