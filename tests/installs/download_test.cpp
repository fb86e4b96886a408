// The package download step against a loopback server.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include "installs/sources/download.hpp"
#include "installs/install_fixture.hpp"
#include "fixtures/loopback_server.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;

// The expected values show the scale. 0 and 2 MB of 10 MB both give 8, half gives 21, and the full
// size gives 42 with a "downloaded" detail. A count past the total gives 48. With no known total,
// the progress stays at 18 and has no detail.
TEST(DownloadProgress, ScaleAndDetail) {
    using installs::download_progress;
    EXPECT_EQ(download_progress(0, 10u << 20).first, 8);
    EXPECT_EQ(download_progress(2u << 20, 10u << 20).first, 8);
    EXPECT_EQ(download_progress(5u << 20, 10u << 20).first, 21);
    EXPECT_EQ(download_progress(10u << 20, 10u << 20), std::make_pair(std::uint8_t{42}, std::optional<std::string>(
                                                                                           "10.0 MB of 10.0 MB downloaded")));
    EXPECT_EQ(download_progress(100u << 20, 10u << 20).first, 48);
    EXPECT_EQ(download_progress(123, std::nullopt), std::make_pair(std::uint8_t{18}, std::optional<std::string>()));
}

// Each route gives one case. "/chunked" sends 200000 bytes with no length, and "/dropped" declares
// 1000000 bytes but breaks after 70000.
class DownloadTest : public InstallTest {
protected:
    void SetUp() override {
        // VELKIN_HOST_OVERRIDES is unset here, so no host rewriting is configured by the
        // environment for these downloads.
        env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
        srv.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        srv.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
        srv.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/zip"); });
        srv.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
                // This route writes two 100000-byte pieces before done(), which is the 200000
                // bytes checked after the download.
                if (offset >= 200000) {
                    sink.done();
                    return true;
                }
                std::string piece(100000, 'c');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        srv.server().Get("/dropped", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000000, "application/zip", [](size_t offset, size_t, httplib::DataSink& sink) {
                // Returning false at any offset past the first piece stops the provider after
                // 70000 of the declared 1000000 bytes, so the client sees a broken body.
                if (offset > 0) return false;
                std::string piece(70000, 'd');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        // The server starts only after every route is registered.
        srv.start();
        e.id = "dl";
        e.name = "Downloader";
        dir = env.root / "dl";
        fs::create_directories(dir);
    }
    // Each call downloads into dir under the given name and shares the fixture's cancel flag, so
    // setting flag affects every later call.
    Result<void> get(const std::string& path, const std::string& name = "pkg.zip") {
        return installs::download_package(app, e, srv.url(path), dir / name, flag);
    }

    LoopbackServer srv;
    model::PluginCatalogEntry e;
    fs::path dir;
    CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(DownloadTest, StatusesBodiesAndFileStates) {
    auto missing = get("/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display().rfind("Network error: HTTP status client error (404 Not Found)", 0), 0u)
        << missing.error().display();
    // A 304 has no 2xx body, so it fails, and the folder stays empty, with no part file left.
    EXPECT_FALSE(get("/moved"));  // only 2xx bodies are saved
    EXPECT_TRUE(fs::is_empty(dir));

    // A longer existing file is replaced by the empty download, not appended to or left partly
    // intact. An empty body sends no progress events.
    write_file(dir / "pkg.zip", "old contents that are longer");
    ASSERT_TRUE(get("/empty"));
    EXPECT_EQ(read_file(dir / "pkg.zip"), "");
    EXPECT_TRUE(events->payloads.empty());

    // With no length the progress stays at 18 with a null detail. 200000 bytes in pieces of at
    // most 65536 need at least 4 pieces, since 3 × 65536 = 196608.
    ASSERT_TRUE(get("/chunked"));
    EXPECT_EQ(fs::file_size(dir / "pkg.zip"), 200000u);
    for (const auto& p : events->payloads) {
        EXPECT_EQ(p["stage"], "downloading");
        EXPECT_EQ(p["progress"], 18);
        EXPECT_TRUE(p["detail"].is_null());
        EXPECT_EQ(p["message"], "Downloading Downloader");
    }
    EXPECT_GE(events->payloads.size(), 4u);  // pieces of at most 64 KiB

    // The pattern's first "*" stands for the bytes received and the second for the HTTP layer's
    // words. Only the earlier pkg.zip remains, so the broken download left neither drop.zip nor a
    // part file.
    auto dropped = get("/dropped", "drop.zip");
    ASSERT_FALSE(dropped);
    EXPECT_EQ(::fnmatch("The download of \"drop.zip\" broke off at * of 1000000 bytes (*), so it was discarded.",
                        dropped.error().display().c_str(), 0),
              0)
        << dropped.error().display();
    // Never a file that looks finished, and no part file either.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"pkg.zip"});

    // With the flag already set, the download fails before any request, and no target file is
    // created.
    flag->store(true);
    auto canceled = get("/chunked", "c.zip");
    ASSERT_FALSE(canceled);
    EXPECT_EQ(canceled.error().detail(), "The install was canceled before download started.");
    EXPECT_FALSE(fs::exists(dir / "c.zip"));
}

}  // namespace
}  // namespace velkin::test_support
