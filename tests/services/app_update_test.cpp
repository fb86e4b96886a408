// The program's own update through the dispatcher, against a fake update
// service (metadata, updater endpoint, packages) on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "fixtures/command_fixture.hpp"
#include "core/log.hpp"
#include "core/registries.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/minisign_signer.hpp"
#include "fixtures/wait.hpp"
#include "self_update/app_update.hpp"
#include "self_update/service_client.hpp"
#include "self_update/updater.hpp"
#include "self_update/updater_host.hpp"

namespace velkin::self_update {
namespace {

using test_support::LoopbackServer;
using test_support::MinisignSigner;

// Collects each emitted event as an "event payload" line under a mutex, because downloads run on
// the threads of TwoDownloadsAtOnceShareOne while the test reads the lines.
class RecordingEvents final : public EventSink {
public:
    void emit(std::string_view event, const std::string& payload) override {
        std::lock_guard lk(m);
        lines.push_back(std::string(event) + " " + payload);
    }
    std::vector<std::string> take() {
        std::lock_guard lk(m);
        // Swapping in an empty list means each call returns only the lines emitted since the
        // previous call.
        return std::exchange(lines, {});
    }
    std::mutex m;
    std::vector<std::string> lines;
};

// The default metadata reply. The asset name holds escaped quotes, so the log test can check how
// debug_form escapes them.
const char* kMetadata = R"({"latestVersion":"1.2.0","minimumSupportedVersion":"1.0.0","releaseNotes":"Fixes",
  "publishedAt":"2024-05-01T00:00:00Z","releaseTag":"v1.2.0","releaseUrl":"https://example.com/r/1.2.0",
  "channel":"stable","status":"update-available","selectedAssetName":"Velkin \"x\".AppImage",
  "selectedAssetSize":10})";

class AppUpdate : public test_support::CommandTest {
protected:
    void SetUp() override {
        app.events = events;
        // With the bundle type unset, the check falls back to appimage, as the expected query
        // strings show.
        env.set("TAURI_UPDATE_BUNDLE_TYPE", std::nullopt);
        // The metadata route records each full target, query included, so tests can compare the
        // query the client built.
        srv.server().Get("/api/update", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m);
            metadata_targets.push_back(req.target);
            res.status = metadata_status;
            res.set_content(metadata_body, "application/json");
        });
        // The updater endpoint route answers 204 when no version is offered, which the client
        // reports as "No update is available for this build."
        srv.server().Get(R"(/api/update/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m);
            endpoint_targets.push_back(req.target);
            if (offered_version.empty()) {
                res.status = 204;
                return;
            }
            // The reply points the package URL at this server's /pkg route and carries the current
            // signature.
            json::Value reply{{"version", offered_version},
                              {"url", srv.url("/pkg")},
                              {"signature", signature},
                              {"notes", "Fixes"}};
            res.set_content(reply.dump(), "application/json");
        });
        // The counter lets TwoDownloadsAtOnceShareOne prove that the package was fetched once; a
        // valid gate holds the reply until the test releases it.
        srv.server().Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
            ++package_requests;
            if (package_gate.valid()) package_gate.wait();
            // Ten bytes every 50 ms is 200 B/s, well under the 1 KiB/s the stall rule needs.
            if (trickle) {  // ten bytes every 50 ms, until the client gives up
                res.set_chunked_content_provider("application/octet-stream", [this](size_t off, httplib::DataSink& sink) {
                    if (off >= served_package.size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return sink.write(served_package.data() + off, 10);
                });
            } else if (chunked) {
                // No Content-Length is sent, so progress events carry null totals; 150000 bytes go
                // out in pieces of 40000, 40000, 40000 and 30000.
                res.set_chunked_content_provider("application/octet-stream", [this](size_t off, httplib::DataSink& sink) {
                    if (off >= served_package.size()) {
                        sink.done();
                        return true;
                    }
                    sink.write(served_package.data() + off, std::min<size_t>(40000, served_package.size() - off));
                    return true;
                });
            } else {
                res.set_content(served_package, "application/octet-stream");
            }
        });
        srv.start();
        // The base URL can only be taken from the server after start; the trailing slash is one
        // the client trims, as BaseAddressAndKeyRules shows.
        env.set("TAURI_UPDATE_BASE_URL", srv.base() + "/");
        package = std::string(150000, 'n');
        // The signature always covers package, so a test can alter served_package alone to serve
        // bytes that no longer match.
        served_package = package;
        sign_for("1.2.0");
        target = env.root / "install" / "velkin";
        test_support::write_file(target, "old build");
        // The install points at a sandbox file and trusts the signer's key; TearDown puts the
        // default host back so later tests do not inherit it.
        UpdaterHost host;
        host.public_key = signer.public_key_base64();
        host.install_file = target;
        set_updater_host(host);
    }
    void TearDown() override {
        srv.stop();
        set_updater_host(default_updater_host());
    }

    // The trusted comment names the version the signature is for; prehashed picks the signature
    // kind, and false gives the legacy kind accepted at the end of RefusedPackagesAreNeverStaged.
    void sign_for(const std::string& version, bool prehashed = true) {
        offered_version = version;
        signature = signer.signature_base64(package, "timestamp:1 file:velkin version:" + version, prehashed);
    }

    // Every taken line must be an app-update-progress event; the raw payload after the first space
    // is kept so tests can compare the exact JSON text, key order and nulls included.
    std::vector<json::Value> progress_events() {
        std::vector<json::Value> out;
        raw_events.clear();
        for (const auto& line : events->take()) {
            EXPECT_EQ(line.rfind("app-update-progress ", 0), 0u) << line;
            raw_events.push_back(line.substr(line.find(' ') + 1));
            out.push_back(json::Value::parse(raw_events.back()));
        }
        return out;
    }
    std::vector<std::string> raw_events;

    std::mutex m;
    std::vector<std::string> metadata_targets, endpoint_targets;
    // Tests change the status and body between calls to make the metadata route reply in other
    // shapes.
    int metadata_status = 200;
    std::string metadata_body = kMetadata;
    std::string offered_version, signature, package, served_package;
    bool chunked = false;
    // The flag and the counter are atomic because the server's handler threads read or change them
    // while the test thread does too.
    std::atomic<bool> trickle{false};
    // When set, the package is served only once it is ready.
    std::shared_future<void> package_gate;
    std::atomic<int> package_requests{0};
    std::filesystem::path target;
    MinisignSigner signer;
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    LoopbackServer srv;
};

TEST_F(AppUpdate, CheckSendsTheBuildDescriptionAndCachesTheSnapshot) {
    auto snap = call_json("check_app_update");
    EXPECT_EQ(snap["status"], "update-available");
    EXPECT_EQ(snap["message"], "A newer build is available.");
    EXPECT_EQ(snap["currentVersion"], VELKIN_VERSION);
    EXPECT_EQ(snap["latestVersion"], "1.2.0");
    EXPECT_TRUE(snap["manualFallbackUrl"].is_null());
    // The query carries the running version, target, arch, bundle type and channel in this order.
    EXPECT_EQ(metadata_targets.back(),
              "/api/update?currentVersion=" VELKIN_VERSION "&target=linux&arch=x86_64&bundleType=appimage&channel=stable");
    EXPECT_EQ(call_json("get_cached_app_update_snapshot"), snap);

    // Beta setting, bundle type from the environment, a version with a blank.
    auto state = load_state();
    state.settings.betaUpdates = true;
    save_state(state);
    env.set("TAURI_UPDATE_BUNDLE_TYPE", "  deb ");
    // The blank in the version is sent as '+' and the slash as %2F; the bundle type loses its
    // surrounding blanks, and betaUpdates switches the channel to beta.
    app.info.version = VELKIN_VERSION " rc/1";
    call_json("check_app_update");
    EXPECT_EQ(metadata_targets.back(),
              "/api/update?currentVersion=" VELKIN_VERSION "+rc%2F1&target=linux&arch=x86_64&bundleType=deb&channel=beta");

    // A failed check leaves the cached snapshot.
    metadata_status = 503;
    metadata_body = "down";
    Reply failed = call("check_app_update");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.body, "Update metadata request failed with status 503 Service Unavailable. down");
    EXPECT_EQ(call_json("get_cached_app_update_snapshot")["latestVersion"], "1.2.0");
}

TEST_F(AppUpdate, EachReplyShapeToSnapshotOrError) {
    struct Case {
        int status;
        std::string body;
        std::string snapshot_status;  // empty: an error
        std::string text;             // the message, or the error's beginning
    };
    const std::string base = R"("latestVersion":"1.2.0","minimumSupportedVersion":"1.0.0","releaseNotes":"",)"
                             R"("releaseTag":"v","releaseUrl":"u","channel":"stable")";
    // A null or missing status gives no-update, and a message sent with the reply replaces the
    // default one. An unknown status is passed through with the generic message, missing fields or
    // a negative size fail to read, and 599 has no reason phrase.
    const std::vector<Case> cases = {
        {200, "{" + base + "}", "no-update", "You are already on the latest version."},
        {200, "{" + base + R"(,"status":null,"message":null,"extra":1})", "no-update",
         "You are already on the latest version."},
        {200, "{" + base + R"(,"status":"ambiguous"})", "failed", "Could not resolve a usable in-app update."},
        {200, "{" + base + R"(,"status":"update-required","message":"Now."})", "update-required", "Now."},
        {200, "{" + base + R"(,"status":"weird"})", "weird", "Could not resolve a usable in-app update."},
        {200, "{}", "", "Network error: the update metadata from 127.0.0.1 does not read: "},
        {200, "{" + base + R"(,"selectedAssetSize":-1})", "", "Network error: the update metadata from 127.0.0.1 does not read: "},
        {200, "not json", "", "Network error: the update metadata from 127.0.0.1 does not read: expected ident at line 1 column 2"},
        {404, "missing", "", "Update metadata request failed with status 404 Not Found. missing"},
        {599, "", "", "Update metadata request failed with status 599 <unknown status code>. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        metadata_status = c.status;
        metadata_body = c.body;
        Reply r = call("check_app_update");
        if (c.snapshot_status.empty()) {
            ASSERT_FALSE(r.ok);
            // A reply only has to start with text, because the detail after a read error varies.
            EXPECT_EQ(r.body.rfind(c.text, 0), 0u) << r.body;
        } else {
            ASSERT_TRUE(r.ok) << r.body;
            auto snap = json::Value::parse(r.body);
            EXPECT_EQ(snap["status"], c.snapshot_status);
            EXPECT_EQ(snap["message"], c.text);
        }
    }
}

TEST_F(AppUpdate, BaseAddressAndKeyRules) {
    // Blanks and trailing slashes are trimmed off the base address, and a blank value falls back
    // to the default service.
    env.set("TAURI_UPDATE_BASE_URL", "  " + srv.base() + "// ");
    EXPECT_EQ(update_base_url(), srv.base());
    env.set("TAURI_UPDATE_BASE_URL", "   ");
    EXPECT_EQ(update_base_url(), "https://api.velkin.app");
    // "///" fails with the URL parser's own fault text, prefixed by the check.
    env.set("TAURI_UPDATE_BASE_URL", "///");
    Reply bad = call("check_app_update");
    EXPECT_EQ(bad.body, "Could not parse update metadata URL: relative URL without a base");
    // The endpoint keeps the updater's placeholders for the updater to fill in; only the base
    // address and the channel are inserted here.
    EXPECT_EQ(updater_endpoint("https://u.example", "stable").value(),
              "https://u.example/api/update/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}?channel=stable");
    // Plain http only on this machine.
    env.set("TAURI_UPDATE_BASE_URL", "http://updates.example.invalid");
    Reply plain = call("check_app_update");
    EXPECT_NE(plain.body.find("must be reached over https"), std::string::npos) << plain.body;

    // No key: "disabled", nothing asked, the staged update dropped.
    env.set("TAURI_UPDATE_BASE_URL", srv.base());
    // With the key made only of whitespace, the build counts as having no key: the reply is
    // "disabled", no metadata is requested and the staged update is dropped.
    app.updates().stage_download(PendingUpdate{"1.2.0", "u", "s", {}, "linux"}, {1, 2}, {});
    UpdaterHost keyless;
    keyless.public_key = " \r\n";
    set_updater_host(keyless);
    auto snap = call_json("download_app_update");
    EXPECT_EQ(snap["status"], "disabled");
    EXPECT_EQ(snap["message"], "This build is missing the updater public key, so in-app updates are disabled.");
    EXPECT_EQ(snap["updateChannel"], "stable");
    EXPECT_TRUE(metadata_targets.empty());
    EXPECT_FALSE(app.updates().staged().pending);
    EXPECT_FALSE(app.updates().staged().bytes);
}

TEST_F(AppUpdate, DownloadReportsProgressVerifiesAndStages) {
    // The loop runs once with a Content-Length and once chunked, covering known and unknown
    // totals.
    for (bool with_length : {true, false}) {
        SCOPED_TRACE(with_length ? "with length" : "chunked");
        chunked = !with_length;
        auto snap = call_json("download_app_update");
        EXPECT_EQ(snap["status"], "ready-to-restart");
        EXPECT_EQ(snap["message"], "Restart to finish updating.");
        EXPECT_EQ(snap["latestVersion"], "1.2.0");
        EXPECT_EQ(endpoint_targets.back(), "/api/update/linux/x86_64/appimage/" VELKIN_VERSION "?channel=stable");

        auto ev = progress_events();
        ASSERT_GE(ev.size(), 4u);
        // The started and finished events carry zero bytes and null totals; only the progress
        // events between them report counts.
        EXPECT_EQ(raw_events.front(),
                  R"({"stage":"started","downloadedBytes":0,"totalBytes":null,"progressPercent":null,"message":"Downloading update..."})");
        EXPECT_EQ(raw_events.back(),
                  R"({"stage":"finished","downloadedBytes":0,"totalBytes":null,"progressPercent":null,"message":"Update download complete."})");
        std::uint64_t last = 0;
        // Counts between the first and last events must rise strictly. With a known length the
        // percent is downloaded / total * 100, so 75000 of 150000 gives 50.0.
        for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
            EXPECT_EQ(ev[i]["stage"], "progress");
            EXPECT_GT(ev[i]["downloadedBytes"].get<std::uint64_t>(), last);
            last = ev[i]["downloadedBytes"];
            if (with_length) {
                EXPECT_EQ(ev[i]["totalBytes"], package.size());
                EXPECT_DOUBLE_EQ(ev[i]["progressPercent"].get<double>(),
                                 static_cast<double>(last) / static_cast<double>(package.size()) * 100.0);
            } else {
                EXPECT_TRUE(ev[i]["totalBytes"].is_null());
                EXPECT_TRUE(ev[i]["progressPercent"].is_null());
            }
        }
        // The last progress event must report the whole package.
        EXPECT_EQ(last, package.size());
        auto staged = app.updates().staged().bytes;
        ASSERT_TRUE(staged);
        EXPECT_EQ(std::string(staged->begin(), staged->end()), package);
        EXPECT_EQ(app.updates().staged().pending->version, "1.2.0");
        EXPECT_EQ(call_json("get_cached_app_update_snapshot"), snap);
    }
    // A later check drops the staged package.
    call_json("check_app_update");
    EXPECT_FALSE(app.updates().staged().bytes);
    EXPECT_EQ(call("install_app_update").body, "No downloaded update is ready to install.");
}

TEST_F(AppUpdate, RefusedPackagesAreNeverStaged) {
    MinisignSigner other;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string error;
        bool downloaded;  // events up to "finished" were sent
    };
    // Changing the served bytes or the signature is caught only after the download, so "finished"
    // was already sent; a version that is not newer, or no offer at all, is refused before any
    // download, with no events.
    const std::vector<Case> cases = {
        {"tampered", [&] { served_package[100] ^= 1; }, "The update package does not match its signature.", true},
        {"other key",
         [&] { signature = other.signature_base64(package, "version:1.2.0"); },
         "The update was signed with another key", true},
        {"signed for another version", [&] { signature = signer.signature_base64(package, "version:1.1.9"); },
         "The update signature is not for version 1.2.0.", true},
        {"older version", [&] { sign_for("1.1.4"); }, "No update is available for this build.", false},
        {"same version", [&] { sign_for(VELKIN_VERSION); }, "No update is available for this build.", false},
        {"nothing offered", [&] { offered_version.clear(); }, "No update is available for this build.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from a clean package and signature, because arrange changes them.
        served_package = package;
        sign_for("1.2.0");
        c.arrange();
        Reply r = call("download_app_update");
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.body.rfind(c.error, 0), 0u) << r.body;
        auto ev = progress_events();
        if (c.downloaded) {
            ASSERT_FALSE(ev.empty());
            EXPECT_EQ(ev.back()["stage"], "finished");
        } else {
            EXPECT_TRUE(ev.empty());
        }
        EXPECT_FALSE(app.updates().staged().pending);
        EXPECT_FALSE(app.updates().staged().bytes);
        // A refused package leaves the cached snapshot at update-available.
        EXPECT_EQ(call_json("get_cached_app_update_snapshot")["status"], "update-available");
    }

    // The legacy signature kind is accepted as well.
    served_package = package;
    sign_for("1.2.0", /*prehashed=*/false);
    EXPECT_EQ(call_json("download_app_update")["status"], "ready-to-restart");
}

TEST_F(AppUpdate, ADownloadThatStallsFailsAndRetryWorks) {
    UpdaterHost host = updater_host();
    // With a 300 ms window the 200 B/s trickle counts as stalled; the error text is compared
    // whole.
    host.download_stall_window = std::chrono::milliseconds(300);
    set_updater_host(host);
    trickle = true;
    Reply r = call("download_app_update");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Could not download the update: Network error: the download stalled (under 1 KiB/s for 30 seconds)");
    EXPECT_FALSE(app.updates().staged().bytes);

    trickle = false;
    // Once trickling stops, a retry of the same download succeeds.
    EXPECT_EQ(call_json("download_app_update")["status"], "ready-to-restart");
}

TEST_F(AppUpdate, GateRepliesWithoutDownloading) {
    metadata_body = std::string(kMetadata);
    // The 16 characters replaced are "update-available", so the metadata now says no-update;
    // download then returns that snapshot without calling the endpoint or emitting events.
    metadata_body.replace(metadata_body.find("update-available"), 16, "no-update");
    auto snap = call_json("download_app_update");
    EXPECT_EQ(snap["status"], "no-update");
    EXPECT_TRUE(events->take().empty());
    EXPECT_TRUE(endpoint_targets.empty());
}

TEST_F(AppUpdate, TwoDownloadsAtOnceShareOne) {
    std::promise<void> serve;
    package_gate = serve.get_future().share();
    Reply a, b;
    std::thread first([&] { a = call("download_app_update"); });
    // The second call starts while the first is fetching the package, and
    // the package is served only once the second waits on the first.
    EXPECT_TRUE(test_support::wait_until([&] { return package_requests.load() == 1; }));
    std::thread second([&] { b = call("download_app_update"); });
    EXPECT_TRUE(test_support::wait_until([&] { return callers_sharing_download(app) == 1; }));
    serve.set_value();
    first.join();
    second.join();
    ASSERT_TRUE(a.ok) << a.body;
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(package_requests.load(), 1);
}

TEST_F(AppUpdate, InstallReplacesTheTargetAndKeepsThePrevious) {
    EXPECT_EQ(call("install_app_update").body, "No downloaded update is ready to install.");

    auto snap = call_json("download_app_update");
    // A pending update without its bytes (the registry never holds one) is
    // refused, and the refusal leaves the registry as it was.
    auto staged = app.updates().staged();
    // Pending without bytes is refused, and the registry keeps its staged bytes.
    auto no_bytes = install_staged_update(app, {staged.pending, std::nullopt, staged.snapshot});
    ASSERT_FALSE(no_bytes);
    EXPECT_EQ(format_app_error(no_bytes.error()), "No downloaded update payload is available.");
    EXPECT_TRUE(app.updates().staged().bytes);
    // Refused while an add-on install runs; nothing changes.
    auto flag = app.runs().register_install("obs-shaderfilter");
    Reply busy = call("install_app_update");
    EXPECT_FALSE(busy.ok);
    EXPECT_NE(busy.body.find("still being installed"), std::string::npos);
    EXPECT_TRUE(app.updates().staged().bytes);
    app.runs().unregister("obs-shaderfilter", flag);

    // The install replies with the download's snapshot, writes the package over the target and
    // keeps the old file as ".previous". The target is mode 0755, and the folder holds exactly
    // those two entries.
    EXPECT_EQ(call_json("install_app_update"), snap);
    EXPECT_EQ(test_support::read_file(target), package);
    EXPECT_EQ(test_support::read_file(target.string() + ".previous"), "old build");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 2);  // no leftovers
    EXPECT_FALSE(app.updates().staged().pending);
    EXPECT_EQ(call_json("get_cached_app_update_snapshot")["status"], "ready-to-restart");

    // Staged with no cached snapshot: the fresh ready-to-restart one.
    app.updates().stage_download(PendingUpdate{"1.2.0", "u", "s", {}, "linux"}, {'a'}, {});
    app.updates().set_snapshot(std::nullopt);
    auto fresh = call_json("install_app_update");
    EXPECT_EQ(fresh["status"], "ready-to-restart");
    EXPECT_EQ(fresh["currentVersion"], VELKIN_VERSION);
    EXPECT_EQ(fresh["updateChannel"], "stable");
    EXPECT_TRUE(fresh["latestVersion"].is_null());
}

TEST_F(AppUpdate, AFailedInstallClearsTheStagedUpdate) {
    // blocker is a regular file, so nothing can be created under blocker/velkin.
    auto blocker = env.root / "blocker";
    test_support::write_file(blocker, "a file, not a folder");
    struct Case {
        std::string name;
        UpdaterHost host;
        std::string error;
    };
    UpdaterHost under_file, refused;
    // The chained assignment gives both hosts the signer's key.
    under_file.public_key = refused.public_key = signer.public_key_base64();
    under_file.install_file = blocker / "velkin";
    refused.install_refused = true;
    for (const auto& c : {Case{"target under a file", under_file, "Could not replace "},
                          Case{"no target", refused, "This tool has no program file to update"}}) {
        SCOPED_TRACE(c.name);
        set_updater_host(c.host);
        call_json("download_app_update");
        Reply r = call("install_app_update");
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.body.rfind(c.error, 0), 0u) << r.body;
        // Each failure drops the staged update but leaves the snapshot at ready-to-restart, and a
        // second install finds nothing to install.
        EXPECT_FALSE(app.updates().staged().pending);
        EXPECT_FALSE(app.updates().staged().bytes);
        EXPECT_EQ(call_json("get_cached_app_update_snapshot")["status"], "ready-to-restart");
        EXPECT_EQ(call("install_app_update").body, "No downloaded update is ready to install.");
    }
    EXPECT_EQ(test_support::read_file(blocker), "a file, not a folder");
}

TEST_F(AppUpdate, LogLinesOfCheckDownloadAndInstall) {
    auto folder = env.root / "logs";
    // Logging to a folder starts before the calls and is shut down before the file is read.
    ASSERT_TRUE(log::init({.folder = folder, .to_stdout = false}).ok());
    call_json("download_app_update");
    call_json("install_app_update");
    app.updates().stage_download(PendingUpdate{"1.2.0", "u", "s", {}, "linux"}, {'a'}, {});
    // Refusing the install makes it log the "apply failed" error line checked below.
    set_updater_host(UpdaterHost{.public_key = "k", .install_refused = true});
    EXPECT_FALSE(call("install_app_update").ok);
    log::shutdown();

    std::string text = test_support::read_file(folder / "velkin.log");
    const std::string target = "[app_lib::commands::update]";
    // Optional values are logged in debug_form, as Some("...") with escaped quotes or as None.
    for (const std::string& line :
         {target + "[INFO] updater metadata request: url=" + srv.base() +
              "/api/update?currentVersion=" VELKIN_VERSION "&target=linux&arch=x86_64&bundleType=appimage&channel=stable "
              "current_version=" VELKIN_VERSION " target=linux arch=x86_64 bundle_type=appimage channel=stable",
          target + "[INFO] updater download: current_version=" VELKIN_VERSION " latest_version=1.2.0 target=linux "
                   "asset=Some(\"Velkin \\\"x\\\".AppImage\") reason=None",
          target + "[INFO] updater install: begin current_version=" VELKIN_VERSION " latest_version=Some(\"1.2.0\") "
                   "asset=Some(\"Velkin \\\"x\\\".AppImage\")",
          target + "[INFO] updater install: apply completed",
          target + "[ERROR] updater install: apply failed: This tool has no program file to update"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

TEST(UpdateInstall, ProgramsOwnedByThePackageManagerAreNotReplaced) {
    // Paths in system folders are refused; "/usr/local/../bin/velkin" holds a ".." that leads to
    // /usr/bin and is refused as well.
    for (const char* path : {"/usr/bin/velkin", "/usr/lib/velkin/velkin", "/bin/velkin", "/usr/local/../bin/velkin"})
        EXPECT_FALSE(check_self_replaceable(path).ok()) << path;
    // Paths under /usr/local, a home folder or /opt may be replaced.
    for (const char* path : {"/usr/local/bin/velkin", "/home/u/Apps/Velkin.AppImage", "/opt/velkin/velkin"})
        EXPECT_TRUE(check_self_replaceable(path).ok()) << path;
}

TEST(UpdateDebugForm, EscapesLikeTheLogExpects) {
    EXPECT_EQ(debug_form(std::nullopt), "None");
    // Quotes, backslashes and newlines are escaped inside Some("...").
    EXPECT_EQ(debug_form(std::string("a \"b\"\\c\n")), "Some(\"a \\\"b\\\"\\\\c\\n\")");
}

}  // namespace
}  // namespace velkin::self_update
