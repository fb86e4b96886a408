// Texts a server or the disk chooses (a certificate's name, a release asset's
// name, a reason phrase, an error body, a redirect's Location, an archive
// entry's or a folder's name) reach the log file, the notes on standard
// error, what velkin-invoke prints and the exported diagnostics. Whatever they
// hold, every record, note and reply stays one line of valid UTF-8 that a
// strict reader takes, and no text shown from it holds a control character,
// a line separator or a bidirectional control.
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
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/archive_builder.hpp"
#include "fixtures/child_report.hpp"
#include "fixtures/invoke_json.hpp"
#include "fixtures/invoke_run.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/test_authority.hpp"
#include "installs/install_fixture.hpp"
#include "model/json.hpp"
#include "model/text.hpp"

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

// Valid UTF-8 holding nothing text::must_escape names: no C0 or C1 control,
// DEL, Unicode line separator or bidirectional control.
bool plain_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = json::utf8_decode(s, i, cp);
        if (n == 0 || text::must_escape(cp)) return false;
        i += n;
    }
    return true;
}

// Plain lines, none starting as a hostile text would start a line of its own.
void expect_plain_lines(const std::string& what, const std::string& text) {
    for (const auto& line : lines_of(text)) {
        EXPECT_TRUE(plain_text(line)) << what << ": " << json::Value(json::lossy_utf8(line)).dump();
        EXPECT_FALSE(line.starts_with(kForged) || line.starts_with("Y:")) << what << ": " << line;
    }
}

// Every text inside a JSON value is plain: nothing a page would show acts on it.
void expect_plain_values(const std::string& what, const json::Value& v) {
    if (v.is_string()) {
        EXPECT_TRUE(plain_text(v.get<std::string>())) << what << ": " << v.dump();
    } else if (v.is_structured()) {
        for (const auto& item : v) expect_plain_values(what, item);
    }
}

// The JSON lines velkin-invoke printed (a rejection is "error: " and a JSON
// string; log records, which start with "[", are left out), each read by a
// strict reader as the tool documents its lines: valid UTF-8, valid JSON, a
// byte that is not UTF-8 as \udcHH. Their values.
std::vector<json::Value> strict_json_lines(const std::string& what, const std::string& text) {
    std::vector<json::Value> values;
    for (const auto& line : lines_of(text)) {
        if (line.starts_with("[")) continue;
        const std::string json_text = line.starts_with("error: ") ? line.substr(7) : line;
        EXPECT_TRUE(json::valid_utf8(line)) << what << ": " << json::Value(json::lossy_utf8(line)).dump();
        auto value = test_support::read_invoke_json(json_text);
        EXPECT_TRUE(value) << what << ": " << line;
        if (json::valid_utf8(line) && value) values.push_back(std::move(*value));
    }
    return values;
}

// The text a reply shows: a rejection's, or a result's message.
std::string shown_text(const json::Value& reply) {
    return reply.is_string() ? reply.get<std::string>() : reply.value("message", "");
}

// A session's one reply: a JSON value, or "error: " and the rejection as a
// JSON string. The reply's text as JSON reads it back.
std::string session_reply(const std::string& out) {
    const auto lines = lines_of(out);
    EXPECT_EQ(lines.size(), 1u) << out;
    if (lines.size() != 1) return {};
    const bool refused = lines[0].starts_with("error: ");
    const auto value = test_support::read_invoke_json(refused ? lines[0].substr(7) : lines[0]);
    EXPECT_TRUE(value) << lines[0];
    if (!value) return {};
    return refused ? value->get<std::string>() : value->dump();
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

    // A session's rejections are JSON strings holding the same escaped text.
    const auto session = test_support::run_invoke({"--session"}, "check_app_update\ncapture_analytics_event " + event + "\n");
    const auto replies = lines_of(session.out);
    ASSERT_EQ(replies.size(), 2u) << session.out;
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply.starts_with("error: \"")) << reply;
        EXPECT_TRUE(json::Value::parse(reply.substr(7)).get<std::string>().ends_with(shown)) << reply;
    }
    for (const auto& value : strict_json_lines("session", session.out)) expect_plain_values("session", value);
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

    // What a session's standard error holds: events (JSON, whose texts the
    // page shows) and log records.
    static void expect_events_and_records(const std::string& err) {
        expect_plain_lines("stderr", err);
        for (const auto& line : lines_of(err)) EXPECT_TRUE(line.starts_with("{") || line.starts_with("[")) << line;
        for (const auto& event : strict_json_lines("stderr", err)) expect_plain_values("event", event);
    }
};

// A fake GitHub whose release names a chosen and a refused asset full of
// controls, and whose download answers with an error body full of them. The
// names reach the log, the events and the messages escaped, and the replies'
// name fields as they are (JSON escapes keep each line plain).
TEST_F(RemoteTextInstall, ReleaseAssetNamesStayInTheirRecords) {
    const std::string chosen =
        "move-transition\x1B[31m\r\n" + std::string(kForged) + "\xC2\x9B\xE2\x80\xAE-windows-x64.zip";
    const std::string chosen_shown =
        "move-transition\\x1B[31m\\r\\n" + std::string(kForged) + "\\xC2\\x9B\\xE2\\x80\\xAE-windows-x64.zip";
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

    // The install, and the release as the details page asks for it.
    const auto run = test_support::run_invoke(
        {"--session"}, std::string(kInstall) + R"(get_github_release_info {"pluginId":"move-transition"})" "\n",
        {overrides});
    expect_plain_lines("stdout", run.out);
    const auto replies = strict_json_lines("stdout", run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    // The failed install's text is escaped; the names the page sends back stay exact.
    EXPECT_TRUE(plain_text(shown_text(replies[0]))) << shown_text(replies[0]);
    EXPECT_EQ(replies[1]["selectedAsset"].value("name", ""), chosen);
    EXPECT_EQ(replies[1]["rejectedAssets"].at(0).value("name", ""), refused);
    expect_events_and_records(run.err);
    // The event naming the chosen asset, as JSON writes it (without its closing quote).
    const std::string selected = json::Value("Selected asset: " + chosen_shown + ". Reason: ").dump();
    EXPECT_NE(run.err.find(selected.substr(0, selected.size() - 1)), std::string::npos) << run.err;

    const std::string file = log();
    expect_only_records(file);
    EXPECT_NE(file.find("github selected asset: plugin=move-transition asset=" + chosen_shown + " reason="),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("asset=notes\\x1B[2J\\n" + std::string(kForged) + ".txt reason="), std::string::npos) << file;
    // The session's standard error carries the same records.
    EXPECT_NE(run.err.find("asset=notes\\x1B[2J\\n"), std::string::npos) << run.err;
}

// "VELKIN_HOST_OVERRIDES=": GitHub's API and pages at `api`, its download
// links at `downloads`.
std::string github_overrides(const std::string& api, const std::string& downloads) {
    std::string overrides = "VELKIN_HOST_OVERRIDES=github.com=" + downloads;
    for (const char* host : {"api.github.com", "obsproject.com", "raw.githubusercontent.com"})
        overrides += std::string(",") + host + "=" + api;
    return overrides;
}

// A release of move-transition whose one Windows zip is at github.com/dl/a.zip,
// `size()` bytes long.
void serve_release(test_support::LoopbackServer& api, std::function<std::size_t()> size = [] { return 100000; }) {
    api.server().Get(R"(/repos/.*)", [size](const httplib::Request&, httplib::Response& res) {
        const json::Value release = {
            {"tag_name", "3.2.1"},
            {"html_url", "https://github.com/exeldro/obs-move-transition/releases/tag/3.2.1"},
            {"assets",
             {{{"name", "move-transition-3.2.1-windows-x64.zip"},
               {"browser_download_url", "https://github.com/dl/a.zip"},
               {"size", size()}}}}};
        res.set_content(release.dump(), "application/json");
    });
}

// The download redirects to a Location full of what a page or a terminal
// would act on. The refusal names it escaped, in the reply and the event; a
// Location that is not UTF-8 is refused too, never asked for byte by byte.
TEST_F(RemoteTextInstall, AHostileRedirectIsRefusedInEscapedWords) {
    struct Case {
        std::string location, shown;
    };
    const Case cases[] = {
        {"https://[raw\x9B" "2J\x85z]/a.zip", "https://[raw\\x9B2J\\x85z]/a.zip"},  // raw C1 bytes: not UTF-8
        {"https://[b\xE2\x80\xAEgpj.exe]/a.zip", "https://[b\\xE2\\x80\\xAEgpj.exe]/a.zip"},
        {"https://[x\x1B[2J\xC2\x9B\xE2\x80\xA8\x7F]/a.zip", "https://[x\\x1B[2J\\xC2\\x9B\\xE2\\x80\\xA8\\x7F]/a.zip"},
        {"/dl/b\xE9\xE2\x80\xAE.zip", "/dl/b\\xE9\\xE2\\x80\\xAE.zip"},
    };
    test_support::LoopbackServer api;
    serve_release(api);
    api.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        test_support::ProxyFake downloads(test_support::ProxyFake::Script{
            .answer = "HTTP/1.1 302 Found\r\nLocation: " + c.location +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
        const auto run = test_support::run_invoke({"--session"}, kInstall, {github_overrides(api.base(), downloads.address())});
        EXPECT_EQ(downloads.lines().size(), 1u);

        expect_plain_lines("stdout", run.out);
        const auto replies = strict_json_lines("stdout", run.out);
        ASSERT_EQ(replies.size(), 1u) << run.out;
        expect_plain_values("reply", replies[0]);
        const std::string refusal = "Network error: invalid redirect location: " + c.shown;
        EXPECT_NE(shown_text(replies[0]).find(refusal), std::string::npos) << replies[0].dump();

        expect_events_and_records(run.err);
        const auto events = strict_json_lines("stderr", run.err);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const json::Value& e) {
            return e["payload"].value("stage", "") == "error" &&
                   e["payload"].value("detail", "").find(refusal) != std::string::npos;
        })) << run.err;
    }
    expect_only_records(log());
}

// OBS in a folder whose name holds a bidirectional control, a C1 control and
// a line separator. An entry name that is not UTF-8 fails the install with
// its name escaped; one that is UTF-8 is installed and recorded as it is,
// and the export writes what a page or a terminal would act on as \u escapes.
TEST_F(RemoteTextInstall, HostileEntryAndFolderNamesAreEscapedWhereShownAndExported) {
    const fs::path obs = env.root / "OBS \xE2\x80\xAE\xC2\x85\xE2\x80\xA8studio";
    test_support::make_obs(obs);
    test_support::write_file(obs / "portable_mode.txt", "");
    auto state = load_state();
    state.settings.obsPath = obs.string();
    save_state(state);

    const std::string locale = "data/obs-plugins/move-transition/locale/";
    const std::string kept = "x\xE2\x80\xAEtxt\x7F\xC2\x9B\xE2\x80\xA9.ini";
    std::mutex m;
    std::string package = velkin::testing::raw_zip(
        {{"obs-plugins/64bit/move-transition.dll", std::string(30000, 'M')},
         {locale + "x\xE2\x80\xAEtxt.exe\xE9.ini", "A=1\n"}});
    test_support::LoopbackServer api;
    serve_release(api, [&] {
        std::lock_guard lk(m);
        return package.size();
    });
    api.server().Get("/dl/a.zip", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lk(m);
        res.set_content(package, "application/zip");
    });
    api.start();
    const std::string overrides = github_overrides(api.base(), api.base());

    const auto failed = test_support::run_invoke({"--session"}, kInstall, {overrides});
    expect_plain_lines("stdout", failed.out);
    const auto replies = strict_json_lines("stdout", failed.out);
    ASSERT_EQ(replies.size(), 1u) << failed.out;
    expect_plain_values("reply", replies[0]);
    EXPECT_NE(shown_text(replies[0]).find("x\\xE2\\x80\\xAEtxt.exe\\xE9.ini"), std::string::npos)
        << replies[0].dump();
    expect_events_and_records(failed.err);

    {
        std::lock_guard lk(m);
        package = velkin::testing::raw_zip(
            {{"obs-plugins/64bit/move-transition.dll", std::string(30000, 'M')}, {locale + kept, "A=1\n"}});
    }
    const auto installed = test_support::run_invoke({"--session"}, std::string(kInstall) + "export_logs\n", {overrides});
    expect_plain_lines("stdout", installed.out);
    expect_events_and_records(installed.err);
    const auto answers = strict_json_lines("stdout", installed.out);
    ASSERT_EQ(answers.size(), 2u) << installed.out;
    ASSERT_TRUE(answers[0].value("success", false)) << answers[0].dump();
    EXPECT_TRUE(plain_text(answers[0].value("message", ""))) << answers[0].dump();

    // The export holds the names as they are, written as \u escapes.
    const std::string exported = test_support::read_file(answers[1].value("path", ""));
    ASSERT_FALSE(exported.empty());
    expect_plain_lines("export", exported);
    for (const char* escape : {"\\u202e", "\\u0085", "\\u2028", "\\u007f", "\\u009b", "\\u2029"})
        EXPECT_NE(exported.find(escape), std::string::npos) << escape;
    const auto body = json::Value::parse(exported);
    const auto& record = body["installedPlugins"].at(0);
    EXPECT_EQ(record.value("installLocation", "").rfind(obs.string(), 0), 0u) << record.dump();
    const auto files = record["installedFiles"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.ends_with("/" + kept); }))
        << record.dump();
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
