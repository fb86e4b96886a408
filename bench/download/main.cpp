// Download and whole-install speed against curl on the same loopback server,
// in one run:
//   1. a 200 MB body through the engine's download step beside `curl -s -o`;
//   2. the whole install of a 50 MB, 2,000-file plugin ZIP (download,
//      extract, plan, copy with backups, verify, record) beside
//      `curl` + `unzip` + `cp -r` of the same package, and beside the same
//      followed by `sync -f`, since the install makes its files durable.
// Every timed step starts after a sync, so none pays for writing out the
// files of the step before it.
// Prints each time and the ratio (curl time / engine time; 1.0 = as fast).

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include "state/store.hpp"
#include "core/app.hpp"
#include "installs/sources/download.hpp"
#include "installs/install_command.hpp"
#include "fixtures/archive_builder.hpp"

using namespace velkin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Writes out what earlier steps left dirty before a timed step starts.
void settle() { ::sync(); }

double run_shell(const std::string& cmd) {
    settle();
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
    return seconds_since(t);
}

std::string noise(std::size_t n, std::mt19937_64& rng) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        auto v = rng();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
}

}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("velkin-bench-download-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "VELKIN_HOST_OVERRIDES"}) ::unsetenv(v);

    std::mt19937_64 rng(42);
    const std::string big = noise(200u << 20, rng);

    // The plugin package: one module binary and 1,999 data files, 50 MB in all.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("bench-plugin/bin/64bit/bench-plugin.dll", noise(26214, rng));
    for (int i = 1; i < 2000; ++i)
        entries.emplace_back("bench-plugin/data/assets/group" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".bin",
                             noise(26214, rng));
    velkin::testing::write_zip(root / "plugin.zip", entries);
    std::string zip;
    {
        FILE* f = std::fopen((root / "plugin.zip").c_str(), "rb");
        char buf[1 << 16];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) zip.append(buf, n);
        std::fclose(f);
    }

    httplib::Server srv;
    srv.Get("/big.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(big.size(), "application/octet-stream", [&](size_t off, size_t len, httplib::DataSink& sink) {
            sink.write(big.data() + off, std::min<std::size_t>(len, 1 << 20));
            return true;
        });
    });
    srv.Get("/plugin.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(zip.size(), "application/zip", [&](size_t off, size_t len, httplib::DataSink& sink) {
            sink.write(zip.data() + off, std::min<std::size_t>(len, 1 << 20));
            return true;
        });
    });
    int port = srv.bind_to_any_port("127.0.0.1");
    std::thread th([&] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    AppContext app;
    model::PluginCatalogEntry entry;
    entry.id = "bench-plugin";
    entry.moduleName = "bench-plugin";
    entry.name = "Bench Plugin";
    entry.version = "1.0.0";
    entry.category = "plugins";
    entry.homepageUrl = "https://obsproject.com/";
    CancelFlag flag = std::make_shared<std::atomic<bool>>(false);

    // 1. The download step.
    fs::create_directories(root / "dl");
    settle();
    auto t = Clock::now();
    auto done = installs::download_package(app, entry, base + "/big.bin", root / "dl/engine.bin", flag);
    double engine = seconds_since(t);
    if (!done) std::fprintf(stderr, "engine download failed: %s\n", done.error().display().c_str());
    double curl = run_shell("curl -s -o " + (root / "dl/curl.bin").string() + " " + base + "/big.bin");
    std::printf("download 200 MB: engine %.3f s (%.0f MB/s), curl %.3f s (%.0f MB/s), ratio %.2fx curl\n", engine,
                200 / engine, curl, 200 / curl, curl / engine);

    // 2. The whole install into a portable OBS tree.
    fs::path obs = root / "obs";
    fs::create_directories(obs / "bin/64bit");
    { FILE* f = std::fopen((obs / "bin/64bit/obs64.exe").c_str(), "wb"); std::fputs("MZ", f); std::fclose(f); }
    { FILE* f = std::fopen((obs / "portable_mode.txt").c_str(), "wb"); std::fclose(f); }
    model::PersistedState state;
    state.settings.obsPath = obs.string();
    (void)state::save_persisted_state(app, state);
    model::PluginPackage pkg;
    pkg.id = "zip";
    pkg.label = "Bench package";
    pkg.fileType = model::PackageFileType::Zip;
    pkg.installType = model::PackageInstallType::Archive;
    pkg.downloadUrl = base + "/plugin.zip";
    pkg.recommended = true;
    entry.packages.push_back(pkg);
    installs::set_catalog_source([entry] { return Result<std::vector<model::PluginCatalogEntry>>(std::vector{entry}); });
    model::InstallRequest request;
    request.pluginId = entry.id;
    request.packageId = "zip";
    settle();
    t = Clock::now();
    auto installed = installs::install_plugin_command(app, request);
    double engine_install = seconds_since(t);
    if (!installed || !installed.value().success)
        std::fprintf(stderr, "engine install failed: %s\n",
                     installed ? installed.value().message.c_str() : installed.error().display().c_str());
    auto by_hand = [&](const std::string& folder, const std::string& after) {
        fs::path manual = root / folder;
        fs::create_directories(manual / "target");
        return run_shell("cd " + manual.string() + " && curl -s -o p.zip " + base + "/plugin.zip && unzip -q p.zip -d x" +
                         " && cp -r x/bench-plugin target/" + after);
    };
    double plain = by_hand("manual", "");
    double durable = by_hand("durable", " && sync -f target/bench-plugin");
    std::printf("install 50 MB, 2000 files: engine %.3f s; curl+unzip+cp %.3f s, ratio %.2fx; "
                "curl+unzip+cp+sync -f %.3f s, ratio %.2fx\n",
                engine_install, plain, plain / engine_install, durable, durable / engine_install);

    srv.stop();
    th.join();
    fs::remove_all(root);
    return 0;
}
