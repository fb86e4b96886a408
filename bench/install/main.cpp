// The durable install of 2,000 files of a 200 MB package into a target that
// already holds half of them, against `cp -r` of the same package followed by
// `sync -f` of its copy; then the uninstall of those files (its flush of the
// removals, state load and synced save included) against `rm -r` of the
// copy followed by `sync -f`. Each pair runs alternately, the order swapped
// every round; the figures are medians. How many stretches of the disk the
// placed files and cp's copy take up is printed beside: a removal frees one
// range per stretch, so files placed apart cost more to remove.
// Targets: the install at least 0.9x the anchor's speed; the uninstall at
// most 1.15x the time of rm -r + sync -f.
//
//   bench_install [FILES] [TOTAL-MB] [ROUNDS]

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/registries.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/transaction.hpp"
#include "platform/fs.hpp"
#include "installs/apply/uninstall.hpp"
#include "state/store.hpp"

namespace fs = std::filesystem;
using namespace velkin;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class T>
double median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

void write_bytes(const fs::path& p, std::size_t size, std::mt19937_64& rng) {
    fs::create_directories(p.parent_path());
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        auto v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// How many separate stretches of the disk the files take up (FIEMAP): a
// removal frees one range per stretch. Nullopt where the file system does
// not tell.
std::optional<std::size_t> disk_stretches(const std::vector<fs::path>& files) {
    constexpr unsigned kExtents = 32;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // start, end
    std::vector<char> buf(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::uint64_t from = 0;
        for (bool last = false; !last;) {
            std::fill(buf.begin(), buf.end(), 0);
            auto* map = reinterpret_cast<fiemap*>(buf.data());
            map->fm_start = from;
            map->fm_length = FIEMAP_MAX_OFFSET - from;
            map->fm_extent_count = kExtents;
            if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
                ::close(fd);
                return std::nullopt;
            }
            last = map->fm_mapped_extents == 0;
            for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
                const fiemap_extent& e = map->fm_extents[i];
                extents.emplace_back(e.fe_physical, e.fe_physical + e.fe_length);
                from = e.fe_logical + e.fe_length;
                last |= (e.fe_flags & FIEMAP_EXTENT_LAST) != 0;
            }
        }
        ::close(fd);
    }
    std::sort(extents.begin(), extents.end());
    std::size_t stretches = 0;
    std::uint64_t end = 0;
    for (const auto& [start, stop] : extents) {
        if (stretches == 0 || start != end) ++stretches;
        end = stop;
    }
    return stretches;
}

// Drops what earlier runs placed, keeping the half the target held before.
void reset_target(const fs::path& target, const fs::path& pristine) {
    fs::remove_all(target);
    fs::create_directories(target.parent_path());
    fs::copy(pristine, target, fs::copy_options::recursive);
}

// Runs `a` and `b` in the round's order: a first in even rounds.
void alternate(int round, const std::function<void()>& a, const std::function<void()>& b) {
    if (round % 2 == 0) {
        a();
        b();
    } else {
        b();
        a();
    }
}

// The package's files, folder by folder as extraction lists a real package,
// and the half of them already at the target before each round.
std::vector<installs::InstallOperation> make_package(const fs::path& pkg, const fs::path& target,
                                                     const fs::path& pristine, std::size_t files,
                                                     std::size_t file_size) {
    constexpr std::size_t kFolders = 40;
    std::mt19937_64 rng(42);
    std::vector<installs::InstallOperation> ops;
    const std::size_t per_folder = std::max<std::size_t>(1, (files + kFolders - 1) / kFolders);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string rel = "mod/data/d" + std::to_string(i / per_folder) + "/f" + std::to_string(i) + ".bin";
        write_bytes(pkg / rel, file_size, rng);
        if (i % 2 == 0) write_bytes(pristine / rel, file_size / 2, rng);
        ops.push_back({pkg / rel, target / rel, rel});
    }
    fs::create_directories(pristine);
    return ops;
}

// Medians of the alternating rounds; stretches 0 where they could not be counted.
struct Figures {
    std::size_t files, total_mb;
    int rounds;
    double cp, install, rm, uninstall, placed_stretches, copy_stretches;
};

void report(const Figures& f) {
    std::printf("durable install: %zu files, %zu MB (half overwritten), median of %d alternating rounds\n", f.files,
                f.total_mb, f.rounds);
    std::printf("  cp -r + sync -f   %8.1f ms\n", f.cp * 1000);
    std::printf("  engine + syncfs   %8.1f ms\n", f.install * 1000);
    std::printf("  speed ratio       %8.2fx of cp -r + sync -f (target >= 0.90)\n", f.cp / f.install);
    std::printf("uninstall of the same files (flush, state load and synced save included)\n");
    std::printf("  rm -r + sync -f   %8.1f ms\n", f.rm * 1000);
    std::printf("  uninstall_plugin  %8.1f ms\n", f.uninstall * 1000);
    std::printf("  time ratio        %8.2fx of rm -r + sync -f (target <= 1.15)\n", f.uninstall / f.rm);
    if (f.placed_stretches > 0 && f.copy_stretches > 0)
        std::printf("  on disk           %8.0f stretches placed, %.0f of cp's copy\n", f.placed_stretches,
                    f.copy_stretches);
    std::printf("side by side: install %.2fx (>= 0.90), uninstall %.2fx (<= 1.15)\n", f.cp / f.install,
                f.uninstall / f.rm);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 2000;
    const std::size_t total_mb = argc > 2 ? std::stoul(argv[2]) : 200;
    const int rounds = std::max(5, argc > 3 ? std::stoi(argv[3]) : 5);
    const std::size_t file_size = total_mb * 1024 * 1024 / files;

    const fs::path root = fs::temp_directory_path() / ("velkin-bench-install-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);

    const fs::path pkg = root / "package", target = root / "obs/plugins", pristine = root / "pristine";
    const fs::path copy = root / "cp-copy";
    const auto ops = make_package(pkg, target, pristine, files, file_size);

    AppContext app;
    model::PluginCatalogEntry entry;
    entry.id = "bench-mod";
    entry.name = "Bench mod";
    entry.moduleName = "mod";
    auto flag = std::make_shared<std::atomic<bool>>(false);

    model::InstalledPluginRecord record;
    record.pluginId = entry.id;
    record.installedVersion = "1";
    record.installedAt = "2024-01-01T00:00:00+00:00";
    record.installLocation = target.string();
    for (const auto& op : ops) record.installedFiles.push_back(op.trackedPath);

    // The "[uninstall] " lines are part of the cost, but not of the output.
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stderr)) return 1;

    std::vector<double> anchor, ours, rm, uninstall;
    std::vector<std::size_t> placed_stretches, copy_stretches;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        reset_target(target, pristine);
        fs::remove_all(root / "home/.local/share/com.velkin.desktop/install-backups");
        fs::remove_all(copy);
        ::sync();
        alternate(
            round,
            [&] {
                auto t0 = Clock::now();
                failed |= !run("cp -r '" + pkg.string() + "' '" + copy.string() + "' && sync -f '" + copy.string() + "'");
                anchor.push_back(seconds_since(t0));
            },
            [&] {
                auto t0 = Clock::now();
                auto out = installs::apply_install_operations(app, entry, ops, true, "the OBS plugin folder", flag, target);
                // The flow syncs the placed files once before it saves the record.
                failed |= out.index() != 0;
                if (!failed) failed |= !installs::sync_placed_files(std::get<0>(out));
                ours.push_back(seconds_since(t0));
                // No record is saved here, so the run's journal ends by hand.
                if (!failed) std::get<0>(out).journal->finish();
            });
        if (failed) break;
        std::vector<fs::path> placed, copied;
        for (const auto& op : ops) {
            placed.push_back(op.destination);
            copied.push_back(copy / op.trackedPath);
        }
        if (auto n = disk_stretches(placed)) placed_stretches.push_back(*n);
        if (auto n = disk_stretches(copied)) copy_stretches.push_back(*n);

        // An uninstall comes long after the install: the placed files are on
        // disk by then, not waiting in the page cache.
        auto saved = state::update_persisted_state(app, [&](model::PersistedState& s) {
            s.installedPlugins[entry.id] = record;
        });
        failed |= !saved;
        ::sync();
        alternate(
            round,
            [&] {
                auto t0 = Clock::now();
                failed |= !run("rm -r '" + copy.string() + "' && sync -f '" + root.string() + "'");
                rm.push_back(seconds_since(t0));
            },
            [&] {
                auto t0 = Clock::now();
                auto removed = installs::uninstall_plugin(app, entry.id);
                uninstall.push_back(seconds_since(t0));
                failed |= !removed || removed.value().removedFiles != files;
            });
    }
    fs::remove_all(root);
    if (failed) {
        std::printf("a run failed\n");
        return 1;
    }

    report({files, total_mb, rounds, median(anchor), median(ours), median(rm), median(uninstall),
            placed_stretches.empty() || copy_stretches.empty() ? 0.0 : median(placed_stretches),
            copy_stretches.empty() ? 0.0 : median(copy_stretches)});
    return 0;
}
