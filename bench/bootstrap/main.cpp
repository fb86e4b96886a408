// "bootstrap" against a full-size set-up: the whole catalogue, a state with
// 100 tracked installs (some files missing, some legacy themes) and a
// portable OBS folder with 2,000 files under its plugin folder, built in a
// temporary folder. Prints the time of each phase, the reply encoding and
// the total, first run and median of the following runs.
//
//   bench_bootstrap [runs]     (default 30)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalog/catalog.hpp"
#include "installs/records/bootstrap.hpp"
#include "installs/records/status.hpp"
#include "installs/records/external_scan.hpp"
#include "state/store.hpp"
#include "core/app.hpp"
#include "fixtures/pe_builder.hpp"

namespace fs = std::filesystem;
using namespace velkin;

namespace {

// Median command time in milliseconds that the final line compares against, printing "met" or
// "MISSED".
constexpr double kTargetMs = 30.0;
// build_obs_tree stops as soon as this many files have been touched, so the last folder can be cut
// short.
constexpr int kPluginFiles = 2000;
constexpr int kTrackedRecords = 100;

// Creates any missing parent folders, then writes the single byte "x", replacing whatever the file
// held.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "x";
}

// Plugin folders named after catalogue modules (so the scan finds some) and
// after nothing, each with a binary, its data files and locale files.
int build_obs_tree(const fs::path& plugins, const std::vector<model::PluginCatalogEntry>& catalog) {
    // Fixed seed, so every run of the benchmark picks the same catalogue modules and builds the
    // same tree.
    std::mt19937 rng(42);
    const char* locales[] = {"en-US", "de-DE", "fr-FR", "es-ES", "ja-JP", "ko-KR", "pt-BR", "ru-RU", "zh-CN", "it-IT"};
    int files = 0;
    // Each folder adds 2 binaries, up to 10 locale files and up to 8 effects, 20 in all, so 2,000
    // files fill folders 0 to 99 and the loop ends with files exactly 2000.
    for (int folder = 0; files < kPluginFiles; ++folder) {
        // Folders 0, 3, 6, and so on take the module name of a random catalogue entry, so the scan
        // has matches to find; the rest get names no entry has.
        std::string name = (folder % 3 == 0) ? catalog[rng() % catalog.size()].moduleName
                                             : "vendor-module-" + std::to_string(folder);
        // An entry with an empty module name would put its files straight into the plugin folder
        // itself, so it gets a name of its own.
        if (name.empty()) name = "unnamed-" + std::to_string(folder);
        fs::path base = plugins / name;
        touch(base / "bin/64bit" / (name + ".dll"));
        touch(base / "bin/64bit" / (name + ".pdb"));
        files += 2;
        for (const char* l : locales) {
            if (files >= kPluginFiles) break;
            touch(base / "data/locale" / (std::string(l) + ".ini"));
            ++files;
        }
        for (int i = 0; i < 8 && files < kPluginFiles; ++i, ++files)
            touch(base / "data/effects" / ("shader-" + std::to_string(i) + ".effect"));
    }
    return files;
}

model::PersistedState build_state(const fs::path& obs_root, const fs::path& plugins,
                                  const std::vector<model::PluginCatalogEntry>& catalog) {
    model::PersistedState s;
    s.settings.obsPath = obs_root.string();
    // Pointers into the caller's catalogue; they stay valid because the vector is not changed
    // while the state is built.
    std::vector<const model::PluginCatalogEntry*> themes;
    for (const auto& e : catalog)
        if (installs::is_theme_entry(e)) themes.push_back(&e);
    for (int i = 0; i < kTrackedRecords; ++i) {
        // Records 0 to 9 become theme records when the catalogue has that many theme entries;
        // these are the legacy themes of the header.
        const bool theme = i < 10 && i < static_cast<int>(themes.size());
        // Non-theme records step through the catalogue by 7: record 10 takes entry 70 and record
        // 11 takes entry 77, wrapping at the catalogue's size.
        const auto& e = theme ? *themes[i] : catalog[(i * 7) % catalog.size()];
        model::InstalledPluginRecord r;
        r.pluginId = e.id;
        r.installedVersion = e.version;
        r.installedAt = "2024-01-01T00:00:00+00:00";
        // Each record has its own tracked-N folder under the path the caller passes, which lies
        // inside the tree the scan walks.
        r.installLocation = (plugins / ("tracked-" + std::to_string(i))).string();
        if (theme) {
            r.installedFiles = {"theme.qss"};
        } else {
            for (int f = 0; f < 6; ++f) r.installedFiles.push_back("bin/64bit/file-" + std::to_string(f) + ".dll");
        }
        // Every fourth plugin has lost its last file.
        for (std::size_t f = 0; f < r.installedFiles.size(); ++f)
            if (theme || !(i % 4 == 0 && f + 1 == r.installedFiles.size())) touch(fs::path(r.installLocation) / r.installedFiles[f]);
        // Every record is stored as Verified even when its last file was not written. With ten
        // themes, that is records 12, 16 and so on up to 96, 22 records in all.
        r.verificationStatus = model::VerificationStatus::Verified;
        r.lastVerifiedAt = "2024-01-02T00:00:00+00:00";
        s.installedPlugins[r.pluginId] = r;
    }
    // Reads catalogue entries 0 to 149 without a bounds check, so the catalogue needs at least 150
    // entries.
    for (int i = 0; i < 150; ++i) {
        model::InstallHistoryEntry h;
        h.pluginId = catalog[i].id;
        h.pluginName = catalog[i].name;
        h.message = "Installed.";
        h.timestamp = "2024-01-01T00:00:00+00:00";
        h.fileCount = 3;
        s.installHistory.push_back(h);
    }
    return s;
}

// One run's figures. The phase times come from bootstrap through the timings pointer; all times
// are in milliseconds.
struct Sample {
    installs::BootstrapTimings t;
    double encode = 0;
    double command = 0;  // bootstrap + encode
    std::size_t reply_bytes = 0;
    std::size_t records = 0;
};

// Times bootstrap and the compact encoding of its reply as one command. A failed bootstrap ends
// the process, so no broken run enters the figures.
Sample run_once(AppContext& app) {
    Sample s;
    auto start = std::chrono::steady_clock::now();
    auto payload = installs::bootstrap(app, &s.t);
    if (!payload) {
        std::fprintf(stderr, "bootstrap failed: %s\n", payload.error().display().c_str());
        std::exit(1);
    }
    // The split point between the bootstrap and encoding times.
    auto mid = std::chrono::steady_clock::now();
    std::string reply = model::to_compact(payload.value());
    auto end = std::chrono::steady_clock::now();
    s.encode = std::chrono::duration<double, std::milli>(end - mid).count();
    s.command = std::chrono::duration<double, std::milli>(end - start).count();
    s.reply_bytes = reply.size();
    s.records = payload.value().installedPlugins.size();
    return s;
}

// Sorts a copy and takes the upper middle for even sizes: {1, 2, 3, 4} gives 3. An empty vector
// would be indexed out of range.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The first run is shown on its own because it pays for refreshing and saving statuses; the median
// covers the later runs only.
void print_row(const char* label, double first, const std::vector<double>& rest) {
    std::printf("  %-22s %9.2f ms %9.2f ms\n", label, first, median(rest));
}

}  // namespace

int main(int argc, char** argv) {
    // At least 2, so rest holds at least one sample for median. A non-numeric argument parses as 0
    // and becomes 2.
    int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 30;

    // mkdtemp rewrites the XXXXXX in place, so tmpl then names the created folder.
    char tmpl[] = "/tmp/velkin-bench-bootstrap-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root(tmpl);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // Clears these so the run does not take their values from the calling shell; HOME and TMPDIR,
    // set just above into root, stay in place.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA",
                          "ProgramW6432", "ProgramFiles", "ProgramFiles(x86)", "ProgramData"})
        ::unsetenv(v);

    auto catalog = catalog::load_plugin_catalog();
    if (!catalog) return 1;
    const fs::path obs = root / "obs";
    // The fake obs64.exe carries the version numbers {30, 2, 1, 0}; portable_mode.txt beside it
    // makes this the portable OBS folder of the header.
    if (!test_support::write_versioned_pe(obs / "bin/64bit/obs64.exe", {30, 2, 1, 0})) return 1;
    touch(obs / "portable_mode.txt");
    const int files = build_obs_tree(obs / "data/plugins", catalog.value());

    AppContext app;
    // The tracked installs sit in data/plugins/tracked, inside the plugin folder the scan walks.
    const model::PersistedState state = build_state(obs, obs / "data/plugins/tracked", catalog.value());
    // Saved before any run, so the first bootstrap loads this state.
    if (!state::save_persisted_state(app, state)) return 1;

    Sample first = run_once(app);  // refreshes and saves the changed statuses
    std::vector<Sample> rest;
    for (int i = 1; i < runs; ++i) rest.push_back(run_once(app));

    // Collects one field from the later runs only, leaving out the first.
    auto col = [&](auto get) {
        std::vector<double> v;
        for (const auto& s : rest) v.push_back(get(s));
        return v;
    };
    std::printf("bootstrap: %zu catalogue entries, %d tracked records, %d files under the plugin folder\n",
                catalog.value().size(), kTrackedRecords, files);
    std::printf("reply: %zu records, %zu bytes\n", first.records, first.reply_bytes);
    std::printf("  %-22s %12s %12s\n", "phase", "first run", "median");
    print_row("catalogue", first.t.catalog, col([](const Sample& s) { return s.t.catalog; }));
    print_row("load state", first.t.load_state, col([](const Sample& s) { return s.t.load_state; }));
    print_row("detect", first.t.detect, col([](const Sample& s) { return s.t.detect; }));
    print_row("refresh (+save)", first.t.refresh, col([](const Sample& s) { return s.t.refresh; }));
    print_row("scan, merge, sort", first.t.scan, col([](const Sample& s) { return s.t.scan; }));
    print_row("bootstrap total", first.t.total, col([](const Sample& s) { return s.t.total; }));
    print_row("reply encoding", first.encode, col([](const Sample& s) { return s.encode; }));
    print_row("command total", first.command, col([](const Sample& s) { return s.command; }));

    // The scan's two halves on their own.
    {
        // Fresh settings holding only the OBS path, so the scan's roots come from the same folder
        // that bootstrap uses.
        model::AppSettings settings;
        settings.obsPath = obs.string();
        std::vector<double> walk, match;
        std::size_t found = 0, candidates = 0;
        // Walk covers working out the roots and listing the candidate files; match covers matching
        // them against the catalogue and the tracked records.
        for (int i = 0; i < runs; ++i) {
            auto a = std::chrono::steady_clock::now();
            auto roots = installs::external_scan_roots(settings);
            auto c = installs::collect_scan_candidates(roots);
            auto b = std::chrono::steady_clock::now();
            auto records = installs::match_external_installs(roots, c, catalog.value(), state.installedPlugins);
            auto e = std::chrono::steady_clock::now();
            walk.push_back(std::chrono::duration<double, std::milli>(b - a).count());
            match.push_back(std::chrono::duration<double, std::milli>(e - b).count());
            // Only the last iteration's counts are kept, and they are printed beside the medians.
            found = records.size();
            candidates = c.size();
        }
        std::printf("  %-22s %9s    %9.2f ms  (%zu files)\n", "scan: walk", "", median(walk), candidates);
        std::printf("  %-22s %9s    %9.2f ms  (%zu add-ons found)\n", "scan: match", "", median(match), found);
    }
    // The target is judged on the median command total of the later runs.
    const double m = median(col([](const Sample& s) { return s.command; }));
    std::printf("target: under %.0f ms per command: %s (median %.2f ms over %zu runs)\n", kTargetMs,
                m < kTargetMs ? "met" : "MISSED", m, rest.size());

    // The error_code overload keeps a failed removal from throwing, and the exit status stays 0.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
