// Texts a server chooses (a certificate's name, a release asset's name, a
// reason phrase, an error body) reach the log file, the notes on standard
// error and what velkin-invoke prints. Whatever they hold, every record, note
// and reply stays one line of valid UTF-8 with no control character in it.
// velkin-invoke runs against real peers: a service answering in raw HTTP, a
// fake GitHub on loopback, and a TLS server whose certificate comes from an
// authority the system trusts (in a mount namespace of the test's own).

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/invoke_run.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/test_authority.hpp"
#include "installs/install_fixture.hpp"
#include "model/json.hpp"

namespace velkin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a hostile text would have a reader take for a record of ours.
constexpr std::string_view kForged = "[2024-01-01][00:00:00][velkin::installs][INFO] forged";
constexpr std::string_view kCertificateName = "x\x1B[31m\nY: Certificate is expired";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0, nl; pos < text.size(); pos = nl + 1) {
        nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
    }
    return lines;
}

// Valid UTF-8 with no C0 or C1 control, DEL or Unicode line separator, and
// not starting as a hostile text would start a line of its own.
void expect_plain_lines(const std::string& what, const std::string& text) {
    for (const auto& line : lines_of(text)) {
        bool plain = true;
        for (std::size_t i = 0; plain && i < line.size();) {
            char32_t cp = 0;
            const std::size_t n = json::utf8_decode(line, i, cp);
            plain = n != 0 && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && cp != 0x2028 && cp != 0x2029;
            i += n;
        }
        EXPECT_TRUE(plain) << what << ": " << json::Value(json::lossy_utf8(line)).dump();
        EXPECT_FALSE(line.starts_with(kForged) || line.starts_with("Y:")) << what << ": " << line;
    }
}

// A session's one reply: a JSON value, or "error: " and the rejection as a
// JSON string. The reply's text as JSON reads it back.
std::string session_reply(const std::string& out) {
    const auto lines = lines_of(out);
    EXPECT_EQ(lines.size(), 1u) << out;
    if (lines.size() != 1) return {};
    const bool refused = lines[0].starts_with("error: ");
    const std::string json_text = refused ? lines[0].substr(7) : lines[0];
    EXPECT_TRUE(json::Value::accept(json_text)) << lines[0];
    if (!json::Value::accept(json_text)) return {};
    const auto value = json::Value::parse(json_text);
    return refused ? value.get<std::string>() : value.dump();
}

// Every line of a log file is one of its records.
void expect_only_records(const std::string& log) {
    static const std::regex record(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[a-z_:]+\]\[(INFO|WARN|ERROR)\] .*)");
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.ends_with('\n'));
    for (const auto& line : lines_of(log)) EXPECT_TRUE(std::regex_match(line, record)) << line;
    expect_plain_lines("log", log);
}

// A refusal of the update service and of the analytics service, each
// quoting a body (and answering with a reason phrase) full of controls.
TEST(RemoteTexts, AServiceRefusalIsPrintedAndNotedOnOneLine) {
    test_support::EnvSandbox env;
    const std::string body = "down\x1B[31m\r\n" + std::string(kForged) + "\x7F\xC2\x9B" "2J\xE2\x80\xA8!";
    const std::string shown = "down\\x1B[31m\\r\\n" + std::string(kForged) + "\\x7F\\xC2\\x9B2J\\xE2\\x80\\xA8!";
    test_support::ProxyFake service(test_support::ProxyFake::Script{
        .answer = "HTTP/1.1 502 Bad\x1B[2J Gateway\xC2\x9B\r\nContent-Type: text/plain\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body});
    env.set("TAURI_UPDATE_BASE_URL", service.address());
    const std::string event =
        R"({"request":{"apiKey":"k","apiHost":")" + service.address() + R"(","eventName":"e","distinctId":"d"}})";

    const auto update = test_support::run_invoke({"check_app_update"});
    EXPECT_EQ(update.status, 1);
    ASSERT_EQ(lines_of(update.out).size(), 1u) << update.out;
    EXPECT_TRUE(update.out.starts_with("Update metadata request failed with status 502 ")) << update.out;
    EXPECT_TRUE(update.out.ends_with(shown + "\n")) << update.out;

    const auto analytics = test_support::run_invoke({"capture_analytics_event", event});
    EXPECT_EQ(analytics.status, 1);
    ASSERT_EQ(lines_of(analytics.out).size(), 1u) << analytics.out;
    EXPECT_TRUE(analytics.out.ends_with(shown + "\n")) << analytics.out;
    EXPECT_EQ(analytics.err, "[analytics] " + analytics.out);

    // A session's rejections are JSON strings, read back to the very text.
    const auto session = test_support::run_invoke({"--session"}, "check_app_update\ncapture_analytics_event " + event + "\n");
    const auto replies = lines_of(session.out);
    ASSERT_EQ(replies.size(), 2u) << session.out;
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply.starts_with("error: \"")) << reply;
        EXPECT_NE(reply.find("\\u001b[31m\\r\\n"), std::string::npos) << reply;
        EXPECT_NE(reply.find("\\u007f\\u009b2J\\u2028!"), std::string::npos) << reply;
        EXPECT_TRUE(json::Value::parse(reply.substr(7)).get<std::string>().ends_with(body)) << reply;
    }
    const auto notes = lines_of(session.err);
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
        return note.starts_with("[analytics] PostHog rejected event with status 502 ") && note.ends_with(shown);
    })) << session.err;

    for (const auto* run : {&update, &analytics, &session}) {
        expect_plain_lines("stdout", run->out);
        expect_plain_lines("stderr", run->err);
    }
}

// Installs in a session, which logs to the file and to standard error.
class RemoteTextInstall : public test_support::InstallTest {
protected:
    void SetUp() override { configure_obs(); }

    static constexpr std::string_view kInstall = R"(install_plugin {"request":{"pluginId":"move-transition"}})"
                                                 "\n";
    std::string log() const { return test_support::read_file(cache_folder() / "logs" / "velkin.log"); }

    // What a session's standard error holds: events (JSON) and log records.
    static void expect_events_and_records(const std::string& err) {
        expect_plain_lines("stderr", err);
        for (const auto& line : lines_of(err)) {
            if (line.starts_with("{")) EXPECT_TRUE(json::Value::accept(line)) << line;
            else EXPECT_TRUE(line.starts_with("[")) << line;
        }
    }
};

// A fake GitHub whose release names a chosen and a refused asset full of
// controls, and whose download answers with an error body full of them.
TEST_F(RemoteTextInstall, ReleaseAssetNamesStayInTheirRecords) {
    const std::string chosen = "move-transition\x1B[31m\r\n" + std::string(kForged) + "\xC2\x9B-windows-x64.zip";
    const std::string refused = "notes\x1B[2J\n" + std::string(kForged) + ".txt";
    const json::Value release = {
        {"tag_name", "3.2.1"},
        {"html_url", "https://github.com/exeldro/obs-move-transition/releases/tag/3.2.1"},
        {"assets",
         {{{"name", chosen}, {"browser_download_url", "https://github.com/dl/a.zip"}, {"size", 100000}},
          {{"name", refused}, {"browser_download_url", "https://github.com/dl/n.txt"}, {"size", 100}}}}};
    test_support::LoopbackServer github;
    github.server().Get(R"(/repos/.*)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(release.dump(), "application/json");
    });
    github.server().Get(R"(/dl/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("broken\x1B[31m\r\n" + std::string(kForged), "text/plain");
    });
    github.start();
    std::string overrides = "VELKIN_HOST_OVERRIDES=";
    for (const char* host : {"api.github.com", "github.com", "obsproject.com", "raw.githubusercontent.com"})
        overrides += std::string(host) + "=" + github.base() + ",";

    const auto run = test_support::run_invoke({"--session"}, kInstall, {overrides});
    EXPECT_FALSE(session_reply(run.out).empty());
    expect_plain_lines("stdout", run.out);
    expect_events_and_records(run.err);

    const std::string file = log();
    expect_only_records(file);
    EXPECT_NE(file.find("github selected asset: plugin=move-transition asset=move-transition\\x1B[31m\\r\\n" +
                        std::string(kForged) + "\\xC2\\x9B-windows-x64.zip reason="),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("asset=notes\\x1B[2J\\n" + std::string(kForged) + ".txt reason="), std::string::npos) << file;
    // The session's standard error carries the same records.
    EXPECT_NE(run.err.find("asset=notes\\x1B[2J\\n"), std::string::npos) << run.err;
}

// A public address on the loopback of a network namespace of the test's own,
// which the client may reach under a public name (it refuses local ones).
constexpr const char* kServiceAddress = "198.51.100.7";

bool add_loopback_address(const char* address) {
    const int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq alias{};
    std::strcpy(alias.ifr_name, "lo:1");
    auto* in = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    in->sin_family = AF_INET;
    bool ok = ctl >= 0 && ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(ctl, SIOCSIFADDR, &alias) == 0;
    if (ctl >= 0) ::close(ctl);
    return ok;
}

// In the child: mount and network namespaces where GitHub's hosts name a TLS
// server whose certificate, signed by an authority that is the system's
// list, carries a name full of controls. velkin-invoke's output goes to
// files in `dir`.
[[noreturn]] void run_tls_stage(int out, const fs::path& dir, const std::string& install_line) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        test_support::say(out, std::string("SKIP no mount and network namespaces of its own: ") + std::strerror(errno));
        ::_exit(0);
    }
    auto failed = [&](const std::string& what) {
        test_support::say(out, "FAIL " + what + ": " + std::strerror(errno));
        ::_exit(0);
    };
    test_support::TestAuthority authority;
    const auto cert = authority.issue(std::string(kCertificateName));
    test_support::write_file(dir / "ca.pem", authority.pem());
    test_support::write_file(dir / "origin.pem", cert.cert_pem);
    test_support::write_file(dir / "origin.key", cert.key_pem);
    test_support::write_file(dir / "hosts", "127.0.0.1 localhost\n" + std::string(kServiceAddress) +
                                                " api.github.com github.com obsproject.com\n");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) failed("making the mounts private");
    if (::mount((dir / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        failed("bind-mounting /etc/hosts");
    if (::mount((dir / "ca.pem").c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr) != 0)
        failed("bind-mounting the system's certificate list");
    if (!test_support::loopback_up()) failed("bringing the loopback up");
    if (!add_loopback_address(kServiceAddress)) failed("adding the service's address");
    httplib::SSLServer origin((dir / "origin.pem").c_str(), (dir / "origin.key").c_str());
    origin.Get(".*", [](const httplib::Request&, httplib::Response& r) { r.set_content("{}", "application/json"); });
    if (!origin.bind_to_port(kServiceAddress, 443)) failed("binding the TLS server");
    std::thread serving([&] { origin.listen_after_bind(); });
    const auto run = test_support::run_invoke({"--session"}, install_line);
    origin.stop();
    serving.join();
    test_support::write_file(dir / "out", run.out);
    test_support::write_file(dir / "err", run.err);
    test_support::say(out, "DONE");
    ::_exit(0);
}

TEST_F(RemoteTextInstall, ACertificateNameStaysInItsRecord) {
    const fs::path dir = env.root / "stage";
    fs::create_directories(dir);
    const auto report = test_support::run_reporting_child(
        [&](int out) { run_tls_stage(out, dir, std::string(kInstall)); }, 120s);
    if (report.text.starts_with("SKIP")) GTEST_SKIP() << report.text;
    ASSERT_EQ(report.text, "DONE\n");

    const std::string out = test_support::read_file(dir / "out");
    const std::string err = test_support::read_file(dir / "err");
    // The reply names the certificate's name, escaped where the text was made.
    const std::string reply = session_reply(out);
    EXPECT_NE(reply.find("was not accepted: it is for another host (x\\x1B[31m\\nY: Certificate is expired)"),
              std::string::npos)
        << out;
    EXPECT_EQ(reply.find(kCertificateName), std::string::npos) << out;
    expect_plain_lines("stdout", out);
    expect_events_and_records(err);

    const std::string file = log();
    expect_only_records(file);
    EXPECT_NE(file.find("x\\x1B[31m\\nY: Certificate is expired"), std::string::npos) << file;
    EXPECT_NE(err.find("x\\x1B[31m\\nY: Certificate is expired"), std::string::npos) << err;
}

}  // namespace
}  // namespace velkin
