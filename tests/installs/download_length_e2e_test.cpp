// Installs whose download is not as long as its release states or its server
// announced, from the fake GitHub and a plain http storage server on
// loopback (body_break_peer.hpp) that sends as much of a file as it is told,
// with or without a Content-Length, and then closes. Each is refused naming
// the file and both lengths (or, for a cut the HTTP layer sees, in its words)
// before anything is renamed into place, unpacked or offered to open: no part
// file and no final file stays in the Downloads folder or the temporary
// folder, and nothing is installed or recorded.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "fixtures/body_break_peer.hpp"
#include "installs/install_e2e_fixture.hpp"
#include "installs/sized_packages.hpp"
#include "installs/sources/download.hpp"
#include "platform/folders.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;
using namespace sized;

// What the storage server sends of the package: half of it, all of it and
// 1000 bytes more; with a Content-Length of what it sends, of the whole
// package, or none.
enum class Sent { Half, Longer };
enum class Length { OfSent, OfPackage, None };

class DownloadLengthTest : public InstallE2eTest {
protected:
    void SetUp() override {
        InstallE2eTest::SetUp();
        const std::string base = srv.base(), stores = "http://127.0.0.1:" + std::to_string(storage.port());
        env.set("VELKIN_HOST_OVERRIDES", "api.github.com=" + base + ",github.com=" + base + ",obsproject.com=" + base +
                                             ",objects.githubusercontent.com=" + stores);
        packages = sized::packages();
        srv.server().Get("/repos/velkin-test/sized/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lk(m);
            res.set_content(release_text, "application/json");
        });
    }

    const std::string& package_of(Kind kind) const { return packages.at(kind); }
    // The catalogue's one entry, "sized": with `stated`, from a GitHub
    // release that lists the package's length; else a catalogue package,
    // whose length nobody states.
    void publish(Kind kind, bool stated) {
        auto e = entry("sized");
        if (stated) {
            e.githubRepo = "velkin-test/sized";
            std::lock_guard lk(m);
            release_text = release_of(kind, package_of(kind).size());
        } else {
            const bool archive = kind != Kind::Installer;
            e.packages.push_back(package("pkg",
                                         kind == Kind::Zip     ? model::PackageFileType::Zip
                                         : kind == Kind::TarXz ? model::PackageFileType::TarXz
                                                               : model::PackageFileType::Exe,
                                         archive ? model::PackageInstallType::Archive
                                                 : model::PackageInstallType::External,
                                         "https://objects.githubusercontent.com/" + file_of(kind)));
        }
        catalog = {e};
    }
    void send(Kind kind, Sent sent, Length length) {
        const std::string& whole = package_of(kind);
        std::string bytes = sent == Sent::Half ? whole.substr(0, whole.size() / 2) : whole + noise(1000, 10);
        const std::size_t declared = length == Length::OfPackage ? whole.size() : bytes.size();
        store(std::move(bytes), declared, length == Length::None);
    }
    // The storage server's next reply: `bytes`, then a close, under a head
    // declaring `declared` bytes unless `no_length`.
    void store(std::string bytes, std::size_t declared, bool no_length) {
        stored.push_back(std::move(bytes));  // a connection may still be sending the last one
        storage.set({.version = 0, .how = BodyBreak::Close, .no_length = no_length, .body = stored.back(),
                     .declared = declared});
    }
    fs::path vendor_folder() const { return platform::downloads_dir().value() / "Velkin"; }

    std::deque<std::string> stored;  // outlives the peer's connections
    BodyBreakPeer storage{"", ""};    // plain http
    std::map<Kind, std::string> packages;
    std::mutex m;
    std::string release_text;  // what the release lookup answers
};

TEST_F(DownloadLengthTest, ADownloadOfAnotherLengthThanStatedOrAnnouncedIsRefusedAndLeavesNothing) {
    struct Case {
        const char* what;
        bool stated;  // the release lists the package's length
        Sent sent;
        Length length;
        // The refusal, given the file's name and the package's length: a
        // pattern, where "*" stands for what the HTTP layer tells of a cut
        // it saw, and for the bytes that had come by then.
        std::string (*refusal)(const std::string&, std::size_t);
    };
    const auto broke_off = [](const std::string& name, std::size_t size) {
        return "The download of \"" + name + "\" broke off at * of " + std::to_string(size) +
               " bytes (*), so it was discarded.";
    };
    const Case cases[] = {
        {"a Content-Length below the stated size", true, Sent::Half, Length::OfSent,
         [](const std::string& name, std::size_t size) {
             return installs::announced_size_differs_text(name, size / 2, size);
         }},
        {"a Content-Length above the stated size", true, Sent::Longer, Length::OfSent,
         [](const std::string& name, std::size_t size) {
             return installs::announced_size_differs_text(name, size + 1000, size);
         }},
        {"a body cut short without a Content-Length", true, Sent::Half, Length::None,
         [](const std::string& name, std::size_t size) {
             return installs::download_ended_short_text(name, size / 2, size);
         }},
        {"a body longer than stated without a Content-Length", true, Sent::Longer, Length::None,
         [](const std::string& name, std::size_t size) { return installs::download_ran_long_text(name, size); }},
        {"a body cut short of its Content-Length, the size stated", true, Sent::Half, Length::OfPackage, broke_off},
        {"a body cut short of its Content-Length, no size stated", false, Sent::Half, Length::OfPackage, broke_off},
    };
    const fs::path temp = env.root / "tmp";
    fs::create_directories(vendor_folder());
    fs::create_directories(portable_plugins());
    const auto tree = snapshot_tree(obs_root);
    const std::string state = read_file(env.state_file());
    for (const Kind kind : {Kind::Zip, Kind::TarXz, Kind::Installer}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(file_of(kind) + ": " + c.what);
            publish(kind, c.stated);
            send(kind, c.sent, c.length);
            const Reply r = call("install_plugin", json::Value{{"request", {{"pluginId", "sized"}}}});
            ASSERT_FALSE(r.ok) << r.body;
            const std::string refusal = c.refusal(file_of(kind), package_of(kind).size());
            EXPECT_EQ(::fnmatch(refusal.c_str(), r.body.c_str(), 0), 0) << r.body << "\n" << refusal;
            EXPECT_EQ(names_in(vendor_folder()), std::vector<std::string>{});
            EXPECT_EQ(names_in(temp), std::vector<std::string>{});
            EXPECT_SAME_TREE(tree, snapshot_tree(obs_root));
            EXPECT_EQ(read_file(env.state_file()), state);
        }
    }

    // The whole package, with its length or closed after it, is taken.
    for (const Kind kind : {Kind::Zip, Kind::Installer}) {
        for (const Length length : {Length::OfPackage, Length::None}) {
            SCOPED_TRACE(file_of(kind) + (length == Length::None ? " closed after" : " with its length"));
            publish(kind, true);
            store(package_of(kind), package_of(kind).size(), length == Length::None);
            const auto reply = install({{"pluginId", "sized"}, {"overwrite", true}});
            EXPECT_EQ(reply["success"], true) << reply.dump();
        }
    }
    EXPECT_EQ(read_file(vendor_folder() / file_of(Kind::Installer)), package_of(Kind::Installer));
}

}  // namespace
}  // namespace velkin::test_support
