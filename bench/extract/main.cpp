// Extraction against `unzip -q` on the same 200 MB ZIP of 2,000 files, in one
// run, printed as a speed ratio (target: at least 0.8x unzip's speed); the
// plan of a 5,000-file package (target: under 50 ms); and a 64 MiB ZIP with
// 2,978 extra end records against the same ZIP without them, the median of
// alternated runs printed as a ratio (target: at most 1.25x); and a 2,000-entry
// package with 2,900 extra end records that name its own directory (refused)
// or run through themselves (passed over), against the same package without
// them, medians of alternated runs as ratios (target: at most 3x each).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/archive_builder.hpp"
#include "installs/package/extract.hpp"
#include "installs/package/layouts.hpp"
#include "installs/package/plan.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 100 * 1024;  // 2,000 x 100 KiB, about 200 MB
constexpr int kPlanFiles = 5000;
constexpr int kEndRecordFiles = 16;
constexpr std::size_t kEndRecordFileSize = 4u << 20;  // 16 x 4 MiB, 64 MiB
constexpr int kEndRecords = 2978;                     // as many as fit in the last 64 KiB
constexpr int kAlternatedRuns = 7;
constexpr int kShapeFiles = 2000;
constexpr int kShapeRecords = 2900;

stdfs::path g_root;
stdfs::path g_zip;
stdfs::path g_package;
stdfs::path g_plain_zip;
stdfs::path g_end_records_zip;
double g_ours = 1e9;
double g_unzip = 1e9;
double g_plain_median = 0;
double g_end_records_median = 0;
stdfs::path g_shape_plain;
stdfs::path g_shape_same;
stdfs::path g_shape_past;
double g_shape_plain_median = 0;
double g_shape_same_median = 0;
double g_shape_past_median = 0;

// Half noise, half repeated text: compresses roughly like real binaries.
std::string file_bytes(std::uint64_t seed) {
    std::string data(kFileSize, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < kFileSize / 2; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data[i] = static_cast<char>(x);
    }
    static const char text[] = "obs_module_load obs_register_source blog LOG_INFO ";
    for (std::size_t i = kFileSize / 2; i < kFileSize; ++i) data[i] = text[i % (sizeof text - 1)];
    return data;
}

void make_zip() {
    int err = 0;
    zip_t* za = zip_open(g_zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (int i = 0; i < kFiles; ++i) {
        std::string data = file_bytes(static_cast<std::uint64_t>(i));
        void* copy = std::malloc(data.size());
        std::memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
        std::string name = "plugin/bin/64bit/part" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".dll";
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
    }
    zip_close(za);
}

// The same stored package twice, the second with extra end records that each
// name a directory at the file's start.
void make_end_record_zips() {
    std::vector<velkin::testing::ZipItem> items;
    for (int i = 0; i < kEndRecordFiles; ++i) {
        std::string data = file_bytes(static_cast<std::uint64_t>(i));
        std::string big;
        big.reserve(kEndRecordFileSize);
        while (big.size() < kEndRecordFileSize) big += data;
        items.push_back({"plugin/bin/64bit/file" + std::to_string(i) + ".dll", std::move(big)});
    }
    const std::string zip = velkin::testing::raw_zip(items);
    velkin::testing::write_bytes(g_plain_zip, zip);
    velkin::testing::write_bytes(g_end_records_zip, velkin::testing::with_extra_end_records(zip, kEndRecords));
}

// A 2,000-entry package, plain and with end records in the two shapes.
void make_end_record_shapes() {
    using velkin::testing::ExtraEndRecords;
    std::vector<velkin::testing::ZipItem> items;
    for (int i = 0; i < kShapeFiles; ++i)
        items.push_back({"plugin/data/part" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
                         file_bytes(static_cast<std::uint64_t>(i)).substr(0, 512)});
    const std::string zip = velkin::testing::raw_zip(items);
    velkin::testing::write_bytes(g_shape_plain, zip);
    velkin::testing::write_bytes(g_shape_same,
                                 velkin::testing::with_extra_end_records(zip, kShapeRecords, ExtraEndRecords::SameDirectory));
    velkin::testing::write_bytes(g_shape_past,
                                 velkin::testing::with_extra_end_records(zip, kShapeRecords, ExtraEndRecords::PastThemselves));
}

void make_package() {
    for (int i = 0; i < kPlanFiles; ++i) {
        stdfs::path p = g_package / "mymod-1.0-windows" /
                        (i % 2 ? "bin/64bit" : "data/locale") / ("d" + std::to_string(i % 50)) /
                        ("f" + std::to_string(i) + (i % 2 ? ".dll" : ".ini"));
        stdfs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
}

double run_unzip(const stdfs::path& dest) {
    stdfs::remove_all(dest);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("unzip", "unzip", "-q", g_zip.c_str(), "-d", dest.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return secs;
}

// The time of one extraction into an empty destination (emptying it is not
// timed, as for unzip); one that fails (or, with `refused`, one that is not
// refused as ambiguous) stops the benchmark.
double extract_seconds(const stdfs::path& zip, const stdfs::path& dest, benchmark::State& state,
                       bool refused = false) {
    stdfs::remove_all(dest);
    auto start = Clock::now();
    auto r = velkin::installs::extract_archive(zip, dest, velkin::model::PackageFileType::Zip, [] { return false; });
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (refused && (r.ok() || r.error().detail().find("more than one end of central directory record") ==
                                  std::string::npos))
        state.SkipWithError("the package with end records naming its directory was not refused as ambiguous");
    else if (!refused && !r.ok())
        state.SkipWithError(r.error().display().c_str());
    return secs;
}

void BM_ExtractZip(benchmark::State& state) {
    for (auto _ : state) g_ours = std::min(g_ours, extract_seconds(g_zip, g_root / "ours", state));
}

void BM_UnzipReference(benchmark::State& state) {
    for (auto _ : state) {
        double secs = run_unzip(g_root / "unzip");
        if (secs < 0) state.SkipWithError("unzip failed");
        g_unzip = std::min(g_unzip, secs);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Alternated, so both packages see the same disk cache and machine load.
void BM_ZipWithExtraEndRecords(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> plain, extra;
        for (int i = 0; i < kAlternatedRuns; ++i) {
            plain.push_back(extract_seconds(g_plain_zip, g_root / "end-records", state));
            extra.push_back(extract_seconds(g_end_records_zip, g_root / "end-records", state));
        }
        g_plain_median = median(plain);
        g_end_records_median = median(extra);
    }
}

void BM_ZipEndRecordShapes(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> plain, same, past;
        for (int i = 0; i < kAlternatedRuns; ++i) {
            plain.push_back(extract_seconds(g_shape_plain, g_root / "shapes", state));
            same.push_back(extract_seconds(g_shape_same, g_root / "shapes", state, true));
            past.push_back(extract_seconds(g_shape_past, g_root / "shapes", state));
        }
        g_shape_plain_median = median(plain);
        g_shape_same_median = median(same);
        g_shape_past_median = median(past);
    }
}

void BM_Plan5000Files(benchmark::State& state) {
    velkin::model::PluginCatalogEntry entry;
    entry.id = entry.moduleName = "mymod";
    entry.name = "My Mod";
    for (auto _ : state) {
        auto plan = velkin::installs::build_plugin_install_plan(g_package, entry);
        benchmark::DoNotOptimize(plan);
    }
}

void BM_Decide5000Files(benchmark::State& state) {
    velkin::model::PluginCatalogEntry entry;
    entry.id = entry.moduleName = "mymod";
    entry.name = "My Mod";
    for (auto _ : state) {
        auto d = velkin::installs::decide_package_kind(g_package, entry);
        benchmark::DoNotOptimize(d);
    }
}

}  // namespace

// Interleaved so both sides see the same disk cache.
BENCHMARK(BM_ExtractZip)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipReference)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWithExtraEndRecords)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipEndRecordShapes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plan5000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decide5000Files)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/velkin-bench-extract-XXXXXX";
    g_root = ::mkdtemp(tmpl);
    g_zip = g_root / "package.zip";
    g_package = g_root / "package";
    g_plain_zip = g_root / "plain.zip";
    g_end_records_zip = g_root / "end-records.zip";
    g_shape_plain = g_root / "shape-plain.zip";
    g_shape_same = g_root / "shape-same.zip";
    g_shape_past = g_root / "shape-past.zip";
    make_zip();
    make_end_record_zips();
    make_end_record_shapes();
    make_package();
    run_unzip(g_root / "unzip");  // warm the cache once

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("extraction %.0f ms, unzip -q %.0f ms: %.2fx unzip's speed (target 0.80x)\n", g_ours * 1000,
                g_unzip * 1000, g_unzip / g_ours);
    if (g_plain_median > 0)
        std::printf("extra end records: %.0f ms, without them %.0f ms (median of %d alternated runs): %.2fx (target "
                    "at most 1.25x)\n",
                    g_end_records_median * 1000, g_plain_median * 1000, kAlternatedRuns,
                    g_end_records_median / g_plain_median);
    if (g_shape_plain_median > 0)
        std::printf("%d end records naming the directory (refused): %.1f ms, running through themselves: %.1f ms, "
                    "without them %.1f ms (median of %d alternated runs): %.2fx and %.2fx (target at most 3x)\n",
                    kShapeRecords, g_shape_same_median * 1000, g_shape_past_median * 1000,
                    g_shape_plain_median * 1000, kAlternatedRuns, g_shape_same_median / g_shape_plain_median,
                    g_shape_past_median / g_shape_plain_median);
    stdfs::remove_all(g_root);
    return 0;
}
