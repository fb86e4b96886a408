// Whole installs whose package or release list comes from a TLS origin that
// breaks off its reply (body_break_peer.hpp), reached directly, through an
// http proxy and through an https proxy, on TLS 1.2 and 1.3: a zip, a tar.xz
// and a vendor installer cut short are refused in the same words on every
// path, before anything is saved, unpacked or recorded, and no part file
// stays in the Downloads folder or the temporary folder; the whole package,
// ended by a close_notify, installs on every path. The requests run in a
// child with a stage of its own (peer_stage.hpp).

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <map>
#include <regex>
#include <set>

#include "fixtures/body_break_peer.hpp"
#include "fixtures/child_report.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/test_authority.hpp"
#include "installs/install_e2e_fixture.hpp"
#include "installs/sized_packages.hpp"
#include "installs/sources/download.hpp"
#include "platform/folders.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;
using namespace sized;

constexpr int kWarning = 1, kUserCanceled = 90;
const char* const kClosed = " closed the connection before the end of its reply";
const char* const kCanceled = " ended the TLS connection with an alert of its own: user_canceled";

// Half the package, then a break; the refusal says `says` after the peer's
// name, or (when empty) that the body ended short of the release's size.
struct Break {
    const char* what;
    BodyBreakScript script;  // its version, body and length set for each case
    const char* says;
};
const Break kBreaks[] = {
    {"no declared length, a close with no close_notify", {.how = BodyBreak::Close, .no_length = true}, kClosed},
    {"no declared length, a warning user_canceled, then a close",
     {.how = BodyBreak::Alert, .alert = kUserCanceled, .level = kWarning, .no_length = true}, kCanceled},
    {"no declared length, a close_notify", {.how = BodyBreak::CloseNotify, .no_length = true}, ""},
    {"its length not reached, a close_notify", {.how = BodyBreak::CloseNotify}, kClosed},
    {"its length not reached, a warning user_canceled, then a close",
     {.how = BodyBreak::Alert, .alert = kUserCanceled, .level = kWarning}, kCanceled},
};

class InstallTlsBreaksTest : public InstallTest {
protected:
    void SetUp() override {
        env.set("XDG_DOWNLOAD_DIR", std::nullopt);
        configure_obs();
        fs::create_directories(portable_plugins());
        fs::create_directories(env.root / "stage");
        packages = sized::packages();
        auto e = entry("sized");
        e.githubRepo = "velkin-test/sized";
        installs::set_catalog_source([e] { return Result<std::vector<model::PluginCatalogEntry>>({e}); });
    }
    void TearDown() override { installs::set_catalog_source({}); }

    // The release, listing the package with its size.
    std::string release_of(Kind kind) const { return sized::release_of(kind, packages.at(kind).size()); }

    // The install's refusal or failed result's message; nullopt when it succeeded.
    std::optional<std::string> install() {
        const Reply r = call("install_plugin", json::Value{{"request", {{"pluginId", "sized"}, {"overwrite", true}}}});
        if (!r.ok) return r.body;
        const auto v = json::Value::parse(r.body);
        if (v["success"] == true) return std::nullopt;
        return v["message"].get<std::string>();
    }

    std::map<Kind, std::string> packages;
};

// The words without the address and proxy a proxied break names beside them.
std::string unproxied(const std::string& words) {
    static const std::regex note(" \\((https://[^ ()]*|the reply from [^ ]*) through the proxy at proxy\\.test:[0-9]+\\)");
    return std::regex_replace(words, note, "");
}

TEST_F(InstallTlsBreaksTest, APackageOrReleaseListCutShortIsRefusedTheSameOnEveryPathAndLeavesNothing) {
    const auto child = run_reporting_child(
        [&](int out) {
            TestAuthority authority;
            const auto stage = enter_proxy_stage(out, env.root / "stage", authority, kHttpProxy, kTlsForwarder);
            BodyBreakPeer releases(stage.origin.cert_pem, stage.origin.key_pem);
            BodyBreakPeer assets(stage.origin.cert_pem, stage.origin.key_pem);
            await_ports(out, {kHttpProxy, kTlsForwarder, releases.port(), assets.port()});
            ::setenv("VELKIN_HOST_OVERRIDES",
                     ("api.github.com=https://pub.test:" + std::to_string(releases.port()) +
                      ",objects.githubusercontent.com=https://pub.test:" + std::to_string(assets.port()))
                         .c_str(),
                     1);
            const fs::path downloads = platform::downloads_dir().value() / "Velkin", temp = env.root / "tmp";
            fs::create_directories(downloads);
            const auto tree = snapshot_tree(obs_root);
            const std::string state = read_file(env.state_file());
            std::map<std::string, std::set<std::string>> words;  // by case, over versions and paths

            // One refused install: its words match `pattern` and nothing of it stays.
            const auto refused = [&](const std::string& name, const std::string& pattern) {
                const auto said = install();
                std::string why;
                if (!said) why = " installed";
                else if (::fnmatch(pattern.c_str(), said->c_str(), 0) != 0) why = " said: " + *said;
                if (!names_in(downloads).empty()) why += " left in Downloads: " + names_in(downloads).front();
                if (!names_in(temp).empty()) why += " left in TMPDIR: " + names_in(temp).front();
                if (!(tree == snapshot_tree(obs_root))) why += " changed the OBS folder";
                if (read_file(env.state_file()) != state) why += " changed the state";
                const auto what = name.find(", ") + 2;
                if (said) words[name.substr(what, name.find(" from ") - what)].insert(unproxied(*said));
                say(out, (why.empty() ? "PASS " : "FAIL ") + name + (why.empty() ? "" : ":" + why));
            };

            for (const int version : {kTls12, kTls13}) {
                for (const Path& path : paths("")) {
                    if (path.route == Route::TheHttpsProxyItself) continue;
                    route_through(path.route, 0, false);
                    const std::string on = version == kTls13 ? "TLS 1.3, " : "TLS 1.2, ";
                    for (const Kind kind : {Kind::Zip, Kind::TarXz, Kind::Installer}) {
                        const std::string& whole = packages.at(kind);
                        const std::string release = release_of(kind), name = file_of(kind);
                        releases.set({.version = version, .how = BodyBreak::CloseNotify, .body = release,
                                      .declared = release.size()});
                        for (const Break& b : kBreaks) {
                            BodyBreakScript script = b.script;
                            script.version = version;
                            script.body = std::string_view(whole).substr(0, whole.size() / 2);
                            script.declared = whole.size();
                            assets.set(script);
                            std::string pattern =
                                *b.says ? installs::download_broke_off_text(name, 0, whole.size(),
                                                                            "pub.test" + std::string(b.says) + "*")
                                        : installs::download_ended_short_text(name, whole.size() / 2, whole.size());
                            if (*b.says) pattern.replace(pattern.find(" at 0 of "), 9, " at * of ");
                            refused(on + name + " cut after " + b.what + " from " + path.what, pattern);
                        }
                    }
                    // A release list of no declared length ended with no close_notify.
                    const std::string release = release_of(Kind::Installer);
                    releases.set({.version = version, .how = BodyBreak::Close, .no_length = true, .body = release});
                    refused(on + "the release list cut after " + kBreaks[0].what + " from " + path.what,
                            "Could not load GitHub release data for Test sized: Network error: pub.test" +
                                std::string(kClosed) + "*");
                }
            }
            for (const auto& [what, said] : words)
                if (said.size() != 1)
                    say(out, "FAIL " + what + " reads differently by path: " + *said.begin() + " | " + *said.rbegin());

            // The whole package, ended by a close_notify, installs on every path.
            for (const int version : {kTls12, kTls13}) {
                for (const Path& path : paths("")) {
                    if (path.route == Route::TheHttpsProxyItself) continue;
                    route_through(path.route, 0, false);
                    for (const Kind kind : {Kind::Zip, Kind::TarXz, Kind::Installer}) {
                        const std::string release = release_of(kind);
                        releases.set({.version = version, .how = BodyBreak::CloseNotify, .body = release,
                                      .declared = release.size()});
                        assets.set({.version = version, .how = BodyBreak::CloseNotify, .no_length = true,
                                    .body = packages.at(kind)});
                        const auto said = install();
                        say(out, (said ? "FAIL " : "PASS ") + std::string(file_of(kind)) + " whole from " + path.what +
                                     (said ? ": " + *said : ""));
                    }
                }
            }
            if (read_file(downloads / file_of(Kind::Installer)) != packages.at(Kind::Installer))
                say(out, "FAIL the installer saved is not the one sent");
            for (pid_t p : stage.proxies) ::kill(p, SIGKILL);
            ::_exit(0);
        },
        std::chrono::seconds(110));
    if (child.text.starts_with("SKIP ")) GTEST_SKIP() << child.text;
    // 2 versions x 3 paths x (3 packages x 5 breaks + the release list + 3 whole packages).
    EXPECT_EQ(count_passes(child), 2 * 3 * (3 * 5 + 1 + 3)) << child.text;
}

}  // namespace
}  // namespace velkin::test_support
