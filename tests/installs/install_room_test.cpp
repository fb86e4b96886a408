// Installs that cannot make their folders or find no room in them. A
// download or an unpacking that does not fit the temporary folder (a 1 MiB
// tmpfs in a mount namespace of the run's own) names the folder and says
// there is no room, whether the download announced its length or the write
// found the disk full; "too large to save safely" is kept for the size
// ceilings. A folder the install cannot make leads with whose install it
// stopped. Either way nothing is left in the temporary folder, installed or
// recorded.

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/child_report.hpp"
#include "installs/install_e2e_fixture.hpp"
#include "platform/folders.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;

TEST_F(InstallE2eTest, AFolderTheInstallCannotMakeLeadsWithWhoseInstallItStopped) {
    auto archive = entry("boxed");
    archive.packages.push_back(package("zip", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                       "https://obsproject.com/files/boxed.zip"));
    auto installer = entry("setup");
    installer.packages.push_back(package("exe", model::PackageFileType::Exe, model::PackageInstallType::External,
                                         "https://obsproject.com/files/setup.exe"));
    catalog = {archive, installer};
    serve("/files/boxed.zip", zip_bytes({{"boxed/bin/64bit/boxed.dll", "dll"}}));
    serve("/files/setup.exe", "MZ");
    const std::string state = read_file(env.state_file());

    // A file where the temporary folder should be.
    const fs::path not_a_folder = env.root / "not-a-folder";
    write_file(not_a_folder, "");
    env.set("TMPDIR", not_a_folder.string());
    Reply r = call("install_plugin", json::Value{{"request", {{"pluginId", "boxed"}}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Could not install Test boxed: could not create a folder in \"" + not_a_folder.string() +
                          "\": Not a directory (os error 20)");
    env.set("TMPDIR", (env.root / "tmp").string());

    // A file where the Downloads folder should be.
    const fs::path downloads = platform::downloads_dir().value();
    fs::remove_all(downloads);
    write_file(downloads, "");
    r = call("install_plugin", json::Value{{"request", {{"pluginId", "setup"}}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Could not install Test setup: could not create the folder \"" + downloads.string() +
                          "\": Not a directory (os error 20)");
    EXPECT_EQ(read_file(env.state_file()), state);
    EXPECT_EQ(names_in(env.root / "tmp"), std::vector<std::string>{});
}

// Add-ons from the built-in catalogue, their releases and packages on the
// fake GitHub, installed by velkin-invoke with the temporary folder or the
// Downloads folder's "Velkin" on a 1 MiB tmpfs.
class InstallRoomTest : public InstallE2eTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
        InstallE2eTest::SetUp();
        fs::create_directories(portable_plugins());
        fs::create_directories(vendor_folder());
        serve_packages();
    }
    fs::path vendor_folder() const { return platform::downloads_dir().value() / "Velkin"; }

    // Move Transition's release lists one Windows ZIP, `release_package`; its
    // catalogue package and Tuna's installer are `curated_package`, with a
    // Content-Length when `curated_length`.
    void serve_packages() {
        const std::string base = "/exeldro/obs-move-transition/releases/download/3.2.1/";
        srv.server().Get("/repos/exeldro/obs-move-transition/releases/latest",
                         [this, base](const httplib::Request&, httplib::Response& res) {
                             std::lock_guard lk(m);
                             res.set_content(
                                 R"({"tag_name":"3.2.1","html_url":"https://github.com/exeldro/obs-move-transition/releases/tag/3.2.1",)"
                                 R"("assets":[{"name":"move-transition-3.2.1-windows-x64.zip","browser_download_url":)"
                                 R"("https://github.com)" + base + R"(move-transition-3.2.1-windows-x64.zip","size":)" +
                                     std::to_string(release_package.size()) + "}]}",
                                 "application/json");
                         });
        srv.server().Get(base + "move-transition-3.2.1-windows-x64.zip",
                         [this](const httplib::Request&, httplib::Response& res) {
                             std::lock_guard lk(m);
                             res.set_content(release_package, "application/zip");
                         });
        for (const std::string& path : {base + "move-transition-3.2.1-windows-programdata.zip",
                                       std::string("/univrsal/tuna/releases/download/v1.5.3/tuna.v1.5.3.installer.win.x64.exe")})
            srv.server().Get(path, [this](const httplib::Request&, httplib::Response& res) {
                std::lock_guard lk(m);
                if (curated_length) return res.set_content(curated_package, "application/octet-stream");
                res.set_chunked_content_provider(
                    "application/octet-stream", [package = curated_package](size_t offset, httplib::DataSink& sink) {
                        if (offset >= package.size()) {
                            sink.done();
                            return true;
                        }
                        sink.write(package.data() + offset, std::min<std::size_t>(65536, package.size() - offset));
                        return true;
                    });
            });
    }

    struct Outcome {
        int status = -1;
        std::string out;
        std::vector<std::string> left;  // the names in the small folder afterwards
    };
    // velkin-invoke with `args`, `folder` a 1 MiB tmpfs in a mount namespace
    // of a child's own; none when the child cannot have one.
    std::optional<Outcome> on_small_tmpfs(const fs::path& folder, const std::vector<std::string>& args) {
        auto child = run_reporting_child(
            [&](int out) {
                if (::unshare(CLONE_NEWNS) != 0) {
                    say(out, std::string("SKIP no mount namespace of its own: ") + std::strerror(errno));
                    ::_exit(0);
                }
                if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
                    say(out, std::string("FAIL mounting a tmpfs: ") + std::strerror(errno));
                    ::_exit(0);
                }
                const auto ran = run_invoke(args);
                std::string left;
                for (const auto& name : names_in(folder)) left += name + "/";
                say(out, std::to_string(ran.status));
                say(out, left);
                // Its one line, without its line break.
                say(out, ran.out.substr(0, ran.out.find('\n')));
                ::_exit(0);
            },
            std::chrono::seconds(300));
        EXPECT_FALSE(child.gave_up);
        if (child.text.starts_with("SKIP")) return std::nullopt;
        EXPECT_FALSE(child.text.starts_with("FAIL")) << child.text;
        Outcome outcome;
        const auto first = child.text.find('\n'), second = child.text.find('\n', first + 1);
        outcome.status = std::atoi(child.text.substr(0, first).c_str());
        std::string left = child.text.substr(first + 1, second - first - 1);
        for (std::size_t at; (at = left.find('/')) != std::string::npos; left.erase(0, at + 1))
            outcome.left.push_back(left.substr(0, at));
        if (second != std::string::npos)
            outcome.out = child.text.substr(second + 1, child.text.find('\n', second + 1) - second - 1);
        return outcome;
    }

    std::mutex m;
    std::string release_package, curated_package;
    bool curated_length = false;
};

TEST_F(InstallRoomTest, ADownloadOrUnpackingThatDoesNotFitSaysThereIsNoRoomInItsFolder) {
    const fs::path temp = env.root / "tmp", vendor = vendor_folder();
    const std::string no_room = "\": No space left on device (os error 28)";
    const std::string big = noise(2 << 20);
    // 2 MiB of zeros: a ZIP of a few KiB.
    const std::string bomb = zip_bytes({{"move-transition/bin/64bit/move-transition.dll", std::string(2 << 20, '\0')}});
    const std::string workspace = temp.string() + "/velkin-move-transition-*/";
    const std::string tuna = "tuna.v1.5.3.installer.win.x64.exe";
    struct Case {
        const char* what;
        fs::path small;  // the folder on the tmpfs
        std::string request;
        std::string release, curated;
        bool curated_length;
        std::string message;  // a pattern, "*" the workspace's own name
    };
    const std::string release = R"({"request":{"pluginId":"move-transition"}})";
    const std::string curated = R"({"request":{"pluginId":"move-transition","packageId":"windows-zip"}})";
    const std::string installer = R"({"request":{"pluginId":"tuna","packageId":"windows-installer"}})";
    const Case cases[] = {
        {"a release asset whose stated size does not fit", temp, release, big, "", true,
         "Could not save the download: could not write \"" + workspace + "move-transition-3.2.1-windows-x64.zip" + no_room},
        {"a package whose Content-Length does not fit", temp, curated, "", big, true,
         "Could not save the download: could not write \"" + workspace + "move-transition-3.2.1-windows-programdata.zip" +
             no_room},
        {"a package without a length that fills the disk", temp, curated, "", big, false,
         "Could not save the download: could not write \"" + workspace + "move-transition-3.2.1-windows-programdata.zip" +
             no_room},
        {"an unpacking that does not fit", temp, release, bomb, "", true,
         "Could not unpack the package: could not write \"" + workspace + "extracted" + no_room + "."},
        {"an installer whose Content-Length does not fit", vendor, installer, "", big, true,
         "Could not save the download: could not write \"" + (vendor / tuna).string() + no_room},
        {"an installer without a length that fills the disk", vendor, installer, "", big, false,
         "Could not save the download: could not write \"" + (vendor / tuna).string() + no_room},
    };
    const auto tree = snapshot_tree(obs_root);
    const std::string state = read_file(env.state_file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lk(m);
            release_package = c.release;
            curated_package = c.curated;
            curated_length = c.curated_length;
        }
        const auto ran = on_small_tmpfs(c.small, {"install_plugin", c.request});
        if (!ran) GTEST_SKIP() << "no mount namespace to be had here";
        EXPECT_EQ(ran->status, 1) << ran->out;
        EXPECT_EQ(::fnmatch(c.message.c_str(), ran->out.c_str(), 0), 0) << ran->out << "\n" << c.message;
        EXPECT_EQ(ran->left, std::vector<std::string>{});
        EXPECT_SAME_TREE(tree, snapshot_tree(obs_root));
        EXPECT_EQ(read_file(env.state_file()), state);
    }
}

}  // namespace
}  // namespace velkin::test_support
