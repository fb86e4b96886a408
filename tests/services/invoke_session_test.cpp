// velkin-invoke --session: a downloaded update lives in the process, so check,
// download and install run in one session against a fake service, trusting a
// test key and installing over a copy of a program.

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_run.hpp"
#include "model/json.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/minisign_signer.hpp"

namespace velkin {
namespace {

// Downloading and installing share the process, so check, download and install run as lines of one
// session. The fake service answers three routes: the check, the per-version lookup and the
// package bytes.
TEST(InvokeSession, ChecksDownloadsAndInstallsOverTheTarget) {
    test_support::EnvSandbox env;
    test_support::MinisignSigner signer;
    const std::string package = "#!/bin/sh\necho 1.2.0\n";
    test_support::LoopbackServer srv;
    // The fixed route answers only the check, reporting update-available for 1.2.0.
    srv.server().Get("/api/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"latestVersion":"1.2.0","minimumSupportedVersion":"1.0.0","releaseNotes":"n",)"
                        R"("releaseTag":"v1.2.0","releaseUrl":"https://example.com","channel":"stable",)"
                        R"("status":"update-available"})",
                        "application/json");
    });
    // The pattern matches any path under /api/update/ and replies with the package's address and a
    // signature whose trusted comment names version:1.2.0, the version verification is asked to
    // match.
    srv.server().Get(R"(/api/update/.*)", [&](const httplib::Request&, httplib::Response& res) {
        json::Value reply{{"version", "1.2.0"},
                          {"url", srv.url("/pkg")},
                          {"signature", signer.signature_base64(package, "timestamp:1 version:1.2.0")}};
        res.set_content(reply.dump(), "application/json");
    });
    // Serves exactly the bytes that were signed, so the downloaded package verifies.
    srv.server().Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(package, "application/octet-stream");
    });
    srv.start();

    // VELKIN_UPDATE_TARGET below points the install at this copy. It holds "old" so the
    // overwritten file and its kept .previous copy can be told apart.
    auto target = env.root / "copy" / "velkin";
    test_support::write_file(target, "old");
    env.set("TAURI_UPDATE_BASE_URL", srv.base());
    env.set("VELKIN_UPDATE_PUBKEY", signer.public_key_base64());
    env.set("VELKIN_UPDATE_TARGET", target.string());
    // Five input lines but four commands. The empty line produces no output, which is why four
    // reply lines are expected. The second install finds nothing left to install.
    const auto run = test_support::run_invoke(
        {"--session"}, "check_app_update\n\ndownload_app_update {}\ninstall_app_update\ninstall_app_update\n");
    // The status is 1 because a command in the session failed, even though the earlier ones
    // succeeded.
    EXPECT_EQ(run.status, 1);  // the last install is refused

    const std::string& out = run.out;
    std::vector<std::string> lines;
    // Only lines ended by '\n' are collected; a trailing piece without one would be dropped.
    for (std::size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
        lines.push_back(out.substr(pos, nl - pos));
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(json::Value::parse(lines[0])["status"], "update-available");
    EXPECT_EQ(json::Value::parse(lines[1])["status"], "ready-to-restart");
    // The first install reports ready-to-restart too, and uses up the downloaded update.
    EXPECT_EQ(json::Value::parse(lines[2])["status"], "ready-to-restart");
    EXPECT_EQ(lines[3], R"(error: "No downloaded update is ready to install.")");
    // The install wrote the package over the target and kept its former content beside it as
    // .previous.
    EXPECT_EQ(test_support::read_file(target), package);
    EXPECT_EQ(test_support::read_file(target.string() + ".previous"), "old");

    const std::string& err = run.err;
    // Progress goes to standard error as event lines, from the "started" stage to "finished",
    // keeping standard output to one reply per command.
    EXPECT_NE(err.find(R"({"event":"app-update-progress","payload":{"stage":"started")"), std::string::npos) << err;
    EXPECT_NE(err.find(R"("stage":"finished")"), std::string::npos);
}

// The served package differs from the signed one, so the download is refused, install has nothing
// to use, and the target keeps "old".
TEST(InvokeSession, ATamperedPackageIsRefusedWithNothingStaged) {
    test_support::EnvSandbox env;
    test_support::MinisignSigner signer;
    test_support::LoopbackServer srv;
    srv.server().Get("/api/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"latestVersion":"1.2.0","minimumSupportedVersion":"1.0.0","releaseNotes":"n",)"
                        R"("releaseTag":"v1.2.0","releaseUrl":"u","channel":"stable","status":"update-required"})",
                        "application/json");
    });
    srv.server().Get(R"(/api/update/.*)", [&](const httplib::Request&, httplib::Response& res) {
        json::Value reply{{"version", "1.2.0"},
                          {"url", srv.url("/pkg")},
                          {"signature", signer.signature_base64("original", "version:1.2.0")}};
        res.set_content(reply.dump(), "application/json");
    });
    srv.server().Get("/pkg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("tampered", "application/octet-stream");
    });
    srv.start();
    auto target = env.root / "velkin";
    test_support::write_file(target, "old");
    env.set("TAURI_UPDATE_BASE_URL", srv.base());
    env.set("VELKIN_UPDATE_PUBKEY", signer.public_key_base64());
    env.set("VELKIN_UPDATE_TARGET", target.string());
    const auto run =
        test_support::run_invoke({"--session"}, "download_app_update\ninstall_app_update\nno_such_command\n");
    // Each failure is its own error line and the session keeps reading: the refused download
    // stages nothing, and an unknown command is reported the same way.
    EXPECT_EQ(run.out,
              "error: \"The update package does not match its signature.\"\n"
              "error: \"No downloaded update is ready to install.\"\n"
              "error: \"Command no_such_command not found\"\n");
    EXPECT_EQ(test_support::read_file(target), "old");
}

}  // namespace
}  // namespace velkin
