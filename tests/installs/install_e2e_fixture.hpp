/*
 * Sets up whole-install tests that go through the dispatcher. One loopback server stands in for
 * GitHub, its download and raw content hosts and the resource pages, and host overrides send each
 * of those names to it. Each test sets `catalog`, which the catalogue source reads whenever it is
 * asked, and serves packages with `serve` or with bytes built by the helpers here. Replies come
 * from `install`, and `stages` folds the event log into its sequence of stages. TearDown sets
 * `release` before stopping the server, so handlers that wait on it can return.
 */
#pragma once
// Whole installs through the dispatcher: fake GitHub, download and
// resource-page services on one loopback server, the catalogue the test
// sets, and the packages it serves.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/archive_builder.hpp"
#include "fixtures/loopback_server.hpp"
#include "installs/install_command.hpp"
#include "installs/install_fixture.hpp"

namespace velkin::test_support {

// write_zip works on files, so the bytes go through a temporary file named by process id, which is
// removed once read.
inline std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto tmp = std::filesystem::temp_directory_path() / ("velkin-zip-" + std::to_string(::getpid()) + ".zip");
    velkin::testing::write_zip(tmp, entries);
    std::string data = read_file(tmp);
    std::filesystem::remove(tmp);
    return data;
}

// Same round trip as zip_bytes, for a tar.xz built by write_tar.
inline std::string tar_xz_bytes(const std::vector<velkin::testing::TarItem>& items) {
    auto tmp = std::filesystem::temp_directory_path() / ("velkin-tar-" + std::to_string(::getpid()) + ".tar.xz");
    velkin::testing::write_tar(tmp, items);
    std::string data = read_file(tmp);
    std::filesystem::remove(tmp);
    return data;
}

// `n` bytes that no compressor shrinks: a package of about that size.
inline std::string noise(std::size_t n, std::uint32_t seed = 1) {
    std::string out(n, '\0');
    for (auto& c : out) {
        // A linear congruential step whose top byte is kept. With seed 1 the state becomes
        // 1015568748, so the first byte is 60 (0x3C).
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// An entry with no packages or repository; tests add those they need.
inline model::PluginCatalogEntry entry(const std::string& id) {
    model::PluginCatalogEntry e;
    e.id = id;
    e.moduleName = id;
    e.name = "Test " + id;
    e.version = "1.0.0";
    e.category = "plugins";
    e.homepageUrl = "https://obsproject.com/forum/resources/" + id + ".1/";
    return e;
}

// Marked as recommended, so it is the package to pick when several are listed.
inline model::PluginPackage package(const std::string& id, model::PackageFileType type, model::PackageInstallType install,
                             const std::string& url) {
    model::PluginPackage p;
    p.id = id;
    p.label = "Package " + id;
    p.fileType = type;
    p.installType = install;
    p.downloadUrl = url;
    p.recommended = true;
    return p;
}

class InstallE2eTest : public InstallTest {
protected:
    void SetUp() override {
        srv.start();
        std::string base = srv.base();
        // The cancel test reads this value back and puts its own override in front of it.
        env.set("VELKIN_HOST_OVERRIDES", "api.github.com=" + base + ",github.com=" + base + ",obsproject.com=" + base +
                                             ",raw.githubusercontent.com=" + base);
        env.set("XDG_DOWNLOAD_DIR", std::nullopt);
        // The lambda returns `catalog` as it is when called, so a test may set it after SetUp.
        installs::set_catalog_source([this] { return Result<std::vector<model::PluginCatalogEntry>>(catalog); });
        configure_obs();
    }
    void TearDown() override {
        // Set before the server stops, so handlers that wait on it return instead of holding the
        // stop.
        release = true;
        srv.stop();
        installs::set_catalog_source({});
    }

    void serve(const std::string& path, std::string body, std::string type = "application/octet-stream") {
        // Body and type are copied into the handler, which outlives this call.
        srv.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, type.c_str());
        });
    }
    json::Value install(json::Value request) {
        return call_json("install_plugin", json::Value{{"request", std::move(request)}});
    }
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        for (const auto& p : events->payloads) {
            std::string s = p["stage"].get<std::string>();
            // Only repeats in a row collapse: downloading, downloading, extracting gives
            // downloading, extracting.
            if (out.empty() || out.back() != s) out.push_back(s);
        }
        return out;
    }

    LoopbackServer srv;
    std::vector<model::PluginCatalogEntry> catalog;
    // Handlers that stall wait on this; TearDown sets it.
    std::atomic<bool> release{false};
};

}  // namespace velkin::test_support
