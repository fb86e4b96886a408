// The copy-with-backup step for 2,000 files of a 200 MB package into a
// target that already holds half of them, beside `cp -r` of the same package
// tree into a fresh folder, and the uninstall of the same 2,000 files.
// Targets: at least 0.7x of cp's speed; uninstall under 200 ms.
//
//   bench_install [FILES] [TOTAL-MB]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "state/store.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/transaction.hpp"
#include "platform/fs.hpp"
#include "installs/apply/uninstall.hpp"

namespace fs = std::filesystem;
using namespace velkin;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void write_bytes(const fs::path& p, std::size_t size, std::mt19937_64& rng) {
    fs::create_directories(p.parent_path());
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        auto v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Drops what earlier runs placed, keeping the half the target held before.
void reset_target(const fs::path& target, const fs::path& pristine) {
    fs::remove_all(target);
    fs::create_directories(target.parent_path());
    fs::copy(pristine, target, fs::copy_options::recursive);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 2000;
    const std::size_t total_mb = argc > 2 ? std::stoul(argv[2]) : 200;
    const std::size_t file_size = total_mb * 1024 * 1024 / files;

    const fs::path root = fs::temp_directory_path() / ("velkin-bench-install-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);

    const fs::path pkg = root / "package", target = root / "obs/plugins", pristine = root / "pristine";
    std::mt19937_64 rng(42);
    std::vector<installs::InstallOperation> ops;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string rel = "mod/data/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin";
        write_bytes(pkg / rel, file_size, rng);
        if (i % 2 == 0) write_bytes(pristine / rel, file_size / 2, rng);
        ops.push_back({pkg / rel, target / rel, rel});
    }
    fs::create_directories(pristine);

    AppContext app;
    model::PluginCatalogEntry entry;
    entry.id = "bench-mod";
    entry.name = "Bench mod";
    entry.moduleName = "mod";
    auto flag = std::make_shared<std::atomic<bool>>(false);

    double best_cp = 1e9, best_ours = 1e9, best_cp_sync = 1e9, best_durable = 1e9;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(root / "cp-copy");
        auto t0 = Clock::now();
        const std::string cmd = "cp -r '" + pkg.string() + "' '" + (root / "cp-copy").string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cp failed\n");
            return 1;
        }
        best_cp = std::min(best_cp, seconds_since(t0));
        // The durable anchor: cp, then the flush of its file system.
        (void)platform::fs::sync_file_system(root / "cp-copy");
        best_cp_sync = std::min(best_cp_sync, seconds_since(t0));

        reset_target(target, pristine);
        fs::remove_all(root / "home/.local/share/com.velkin.desktop/install-backups");
        t0 = Clock::now();
        auto out = installs::apply_install_operations(app, entry, ops, true, "the OBS plugin folder", flag, target);
        const double t = seconds_since(t0);
        if (out.index() != 0) {
            std::fprintf(stderr, "apply failed: %s\n", std::get<1>(out).message.c_str());
            return 1;
        }
        best_ours = std::min(best_ours, t);
        // A finished install syncs the placed files once before its record.
        auto& run = std::get<0>(out);
        if (auto synced = installs::sync_placed_files(run); !synced) return 1;
        best_durable = std::min(best_durable, seconds_since(t0));
        run.journal->finish();
    }
    std::printf("copy with backup: %zu files, %zu MB (half overwritten)\n", files, total_mb);
    std::printf("  cp -r        %8.1f ms\n", best_cp * 1000);
    std::printf("  apply        %8.1f ms\n", best_ours * 1000);
    std::printf("  speed ratio  %8.2fx of cp (target >= 0.70)\n", best_cp / best_ours);
    std::printf("durable (journal, backups synced before the first replacement, syncfs before the record):\n");
    std::printf("  cp -r + sync %8.1f ms\n", best_cp_sync * 1000);
    std::printf("  apply + sync %8.1f ms\n", best_durable * 1000);
    std::printf("  speed ratio  %8.2fx of cp + sync\n", best_cp_sync / best_durable);

    // Uninstall of the same files, recorded as an install would.
    model::InstalledPluginRecord record;
    record.pluginId = entry.id;
    record.installedVersion = "1";
    record.installedAt = "2024-01-01T00:00:00+00:00";
    record.installLocation = target.string();
    for (const auto& op : ops) record.installedFiles.push_back(op.trackedPath);
    auto saved = state::update_persisted_state(app, [&](model::PersistedState& s) {
        s.installedPlugins[entry.id] = record;
    });
    if (!saved) return 1;
    // An uninstall comes long after the install: the placed files are on
    // disk by then, not waiting in the page cache.
    ::sync();
    // One load and save of the state file, part of every uninstall.
    auto ts = Clock::now();
    if (!state::update_persisted_state(app, [](model::PersistedState&) {})) return 1;
    const double state_alone = seconds_since(ts);
    std::fflush(stdout);
    // The "[uninstall] " lines are part of the cost, but not of the output.
    std::FILE* err = std::freopen("/dev/null", "w", stderr);
    (void)err;
    auto t0 = Clock::now();
    auto removed = installs::uninstall_plugin(app, entry.id);
    const double t = seconds_since(t0);
    if (!removed) return 1;
    std::printf("uninstall: %llu files in %.1f ms (target < 200 ms)\n",
                static_cast<unsigned long long>(removed.value().removedFiles), t * 1000);
    std::printf("  of which the state file's load and synced save: ~%.1f ms\n", state_alone * 1000);
    // The same number of files removed by rm, for the machine's own pace.
    t0 = Clock::now();
    const std::string rm = "rm -r '" + (root / "cp-copy").string() + "'";
    if (std::system(rm.c_str()) == 0) std::printf("  rm -r of the cp copy: %.1f ms\n", seconds_since(t0) * 1000);
    fs::remove_all(root);
    return 0;
}
