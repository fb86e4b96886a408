// A proxy variable is read as libcurl reads it or refused for the rule it
// breaks, and no message, reply, log or file quotes its user name or password.

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_run.hpp"
#include "fixtures/minisign_signer.hpp"
#include "fixtures/proxy_fake.hpp"
#include "platform/http.hpp"
#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"
#include "platform/http_fixture.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http {
namespace {

using http_fixture::closed_port;
using http_fixture::HttpProxyTest;
using http_fixture::kBasicUserSecret;
using velkin::test_support::kProxyVariables;
using velkin::test_support::ProxyFake;


// A proxy variable's value and what a message may never hold of it.
struct SecretForm {
    std::string value;
    std::string password;  // as the value means it, percent-decoded
    std::string says;      // what the message says instead; empty: the proxy named as host:port
    std::string at;        // that host:port
};

std::vector<std::string> secrets_of(const SecretForm& f) {
    const std::string basic = "user9:" + f.password;
    std::string b64(sodium_base64_ENCODED_LEN(basic.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(basic.data()), basic.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.find('\0'));
    // The user name, the password as written and decoded, the part of it
    // past a raw '#', '/' or '?', and the Basic credential.
    return {"user9", f.password, f.password.substr(f.password.size() - 6), "se%23cret77", b64};
}

// Every form the program cannot read, or curl cannot use as a proxy, and
// readable ones with credentials.
std::vector<SecretForm> secret_forms() {
    const std::string v4 = "127.0.0.1:" + std::to_string(closed_port("127.0.0.1"));
    const std::string v6 = "[::1]:" + std::to_string(closed_port("::1"));
    const std::string unreadable = "cannot be read as [scheme://][user[:password]@]host[:port]";
    auto scheme = [](const char* name) { return std::string("names the scheme ") + name + ", which is not a proxy scheme"; };
    return {
        {"http://user9:se#cret77@" + v4, "se#cret77", unreadable, ""},
        {"http://user9:se/cret77@" + v4, "se/cret77", unreadable, ""},
        {"http://user9:se?cret77@" + v4, "se?cret77", unreadable, ""},
        {"user9:se#cret77@" + v4, "se#cret77", unreadable, ""},
        // A raw '/' that leaves a readable host:port before it.
        {"http://user9:3130/cret77@" + v4, "3130/cret77", unreadable, ""},
        {"http://user9:Secr3t77@127.0.0.1:99999", "Secr3t77", unreadable, ""},
        {"http://user9:Secr3t77@127.0.0.1:9x", "Secr3t77", unreadable, ""},
        {"http://user9:Secr3t77@:3130", "Secr3t77", unreadable, ""},
        {"http://user9:Secr3t77@[::1:3130", "Secr3t77", unreadable, ""},
        {"user9:Se://cr3t77@" + v4, "Se://cr3t77", unreadable, ""},  // no plain scheme: not named
        {"ftp://user9:Secr3t77@" + v4, "Secr3t77", scheme("ftp"), ""},
        {"gopher://user9:Secr3t77@" + v4, "Secr3t77", scheme("gopher"), ""},
        {"SOCKS6://user9:Secr3t77@" + v4, "Secr3t77", scheme("socks6"), ""},
        {"http://user9:se%23cret77@" + v4, "se#cret77", "", v4},
        {"user9:Secr3t77@" + v6, "Secr3t77", "", v6},
        {"https://user9:Secr3t77@" + v4, "Secr3t77", "", v4},
        {"socks5h://user9:Secr3t77@" + v6, "Secr3t77", "", v6},
        {"SOCKS4://user9:Secr3t77@" + v4, "Secr3t77", "", v4},
    };
}

TEST_F(HttpProxyTest, NoMessageQuotesAProxysCredentials) {
    struct Use {
        const char* variable;
        const char* url;
    };
    const auto forms = secret_forms();
    for (auto use : {Use{"https_proxy", "https://api.github.com/repos/a/b/releases/latest"},
                     Use{"HTTPS_PROXY", "https://obsproject.com/files/pkg.zip"},
                     Use{"http_proxy", "http://pub.test/pkg.zip"}, Use{"all_proxy", "https://pub.test/pkg.zip"}}) {
        for (const auto& f : forms) {
            SCOPED_TRACE(std::string(use.variable) + "=" + f.value);
            for (const char* name : kProxyVariables) env.set(name, std::nullopt);
            env.set(use.variable, f.value);
            auto got = fetch({.url = use.url});
            ASSERT_FALSE(got.ok()) << "status " << got->head.status;
            const std::string text = got.error().display();
            EXPECT_EQ(got.error().kind(), AppError::Kind::Network) << text;
            for (const auto& secret : secrets_of(f)) EXPECT_EQ(text.find(secret), std::string::npos) << secret << ": " << text;
            EXPECT_NE(text.find(use.url), std::string::npos) << text;
            if (f.says.empty()) {
                EXPECT_NE(text.find(" through the proxy at " + f.at), std::string::npos) << text;
            } else {
                EXPECT_NE(text.find("the proxy variable " + std::string(use.variable) + " " + f.says), std::string::npos)
                    << text;
            }
        }
    }

    // curl gets the credentials apart from the address, decoded, and still sends them.
    ProxyFake proxy("502 Bad Gateway");
    for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    env.set("http_proxy", "http://user:s%65cret@" + proxy.host_port());
    auto got = fetch({.url = "http://pub.test/pkg.zip"});
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->head.status, 502);
    ASSERT_EQ(proxy.heads().size(), 1u);
    EXPECT_NE(proxy.heads().front().find(kBasicUserSecret), std::string::npos) << proxy.heads().front();
}

// "host port" as libcurl's own parser reads `address` (the host lower-cased).
std::string curl_reads(const std::string& address) {
    const auto& api = detail::curl();
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(api.url(), api.url_cleanup);
    if (api.url_set(u.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return "refused";
    std::string out;
    for (CURLUPart part : {CURLUPART_HOST, CURLUPART_PORT}) {
        char* got = nullptr;
        if (api.url_get(u.get(), part, &got, 0) != CURLUE_OK || !got) return "no part " + std::to_string(part);
        out += (out.empty() ? "" : " ") + text::ascii_lower(got);
        api.free(got);
    }
    return out;
}

TEST_F(HttpProxyTest, AProxyIsReadAsCurlReadsItOrRefused) {
    struct Case {
        std::string value;
        // "scheme host port user password" as read; empty: refused
        std::string read;
    };
    const std::string long_label(63, 'a');
    const std::string host_253 = long_label + "." + long_label + "." + long_label + "." + std::string(61, 'b');
    const std::vector<Case> cases = {
        {"proxy.corp:3128", "http proxy.corp 3128  "},
        {"PROXY.Corp", "http proxy.corp 1080  "},
        {"https://proxy.corp", "https proxy.corp 443  "},
        {"HTTPS://proxy.corp:3129/", "https proxy.corp 3129  "},
        {"http:/proxy.corp:3128", "http proxy.corp 3128  "},
        {"socks5:/proxy:1080", "socks5 proxy 1080  "},
        {"socks4a://proxy:1081", "socks4a proxy 1081  "},
        {"http://proxy:00080", "http proxy 80  "},
        {"http://127.0.0.1:", "http 127.0.0.1 1080  "},
        {"http://0x7f.1:3128", "http 127.0.0.1 3128  "},
        {"http://0X7F.1:3128", "http 127.0.0.1 3128  "},  // 8.x reads "0X" as a name, "0x" as a number
        {"0X0:3128", "http 0.0.0.0 3128  "},
        {"http://%30:3128", "http 0.0.0.0 3128  "},  // where curl connects: "0" is an address there
        {"0x:3128", "http 0x 3128  "},
        {"http://pr%6Fxy.corp:3128", "http proxy.corp 3128  "},
        {"http://[::1]:3128", "http [::1] 3128  "},
        {"http://u%2541:p%3Ass%25@h:1", "http h 1 u%41 p:ss%"},
        {"socks5h://user:ab%2541@127.0.0.1:9", "socks5h 127.0.0.1 9 user ab%41"},
        {"ftp.corp:3128", "ftp ftp.corp 3128  "},  // curl guesses the scheme from the host
        {"http://" + host_253 + ":1", "http " + host_253 + " 1  "},
        // Refused, as curl refuses them.
        {"http://u1:pw@127.0.0.1:3128:", ""},
        {"http://a\\b:3128", ""},
        {"http:\\\\proxy:3128", ""},
        {"a:80:3128", ""},
        {"http:////proxy:3128", ""},
        {"http://proxy:65536", ""},
        {"http://" + host_253 + "c:1", ""},
        {"http://" + std::string(64 * 1024, 'a') + ":3128", ""},
        // Refused where curl connects.
        {"http://[fe80::1%25eth0]:3128", ""},
        // Names curl would decode a second time, or that hold no DNS name.
        {"http://pr%2541xy:3128", ""},
        {"http://a_b;c:3128", ""},
        {"2u_\xcd\xbe", ""},
        {"http://proxy:0", ""},
        {"http://u:p/w@proxy:1", ""},
        // curl's copy of the credentials would end at a NUL.
        {"http://u:p%00w@proxy:1", ""},
        {"socks5://u%00v@proxy:1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 80));
        const auto got = detail::read_proxy(c.value);
        ASSERT_EQ(got.has_value(), !c.read.empty());
        if (got) {
            EXPECT_EQ(got->scheme + " " + got->host + " " + std::to_string(got->port) + " " + got->user + " " +
                          got->password,
                      c.read);
            // What curl is handed reads back, by its own parser, as this host and port.
            EXPECT_EQ(curl_reads(got->address()), got->host + " " + std::to_string(got->port));
        }
    }

    // Each scheme a proxy can have is used; the refusals name the variable, never the value.
    const Url target = *parse_url("https://pub.test/pkg.zip");
    for (const char* scheme : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
        env.set("https_proxy", std::string(scheme) + "://proxy.test:1");
        const auto choice = detail::proxy_for(target);
        ASSERT_TRUE(choice && choice->address) << scheme << ": " << (choice ? choice->refusal : "direct");
    }
    struct Refusal {
        std::string value;
        const char* says;
    };
    // Each refusal names the rule the value breaks.
    const std::string host_rule = "names a host that is neither a name of letters, digits, '-', '.' and '_' of at "
                                  "most 253 characters nor an IPv6 address in brackets";
    for (const auto& r : {Refusal{"ftp.corp:3128", "has no scheme and its host starts with ftp.: that reads as the "
                                                   "scheme ftp, which is not a proxy scheme; write http://, https://, "
                                                   "socks4://, socks4a://, socks5:// or socks5h:// before it"},
                          Refusal{"socks://proxy.corp:1080", "names the scheme socks, which is not a proxy scheme"},
                          Refusal{"http://" + std::string(64 * 1024, 'a') + ":3128", host_rule.c_str()},
                          Refusal{"http://a~corp:3128", host_rule.c_str()},
                          Refusal{"http://[fe80::1%25eth0]:3128", "names an IPv6 address with a zone id"},
                          Refusal{"http://corp:0", "names port 0; a proxy's port is from 1 to 65535"},
                          Refusal{"http://corp:99999", "cannot be read as [scheme://][user[:password]@]host[:port]"},
                          Refusal{"http://u:corp%00@proxy:1", "has a %00 in its user name or password"}}) {
        SCOPED_TRACE(r.value.substr(0, 80));
        env.set("https_proxy", r.value);
        const auto choice = detail::proxy_for(target);
        ASSERT_TRUE(choice && !choice->address);
        EXPECT_NE(choice->refusal.find("the proxy variable https_proxy "), std::string::npos) << choice->refusal;
        EXPECT_NE(choice->refusal.find(r.says), std::string::npos) << choice->refusal;
        EXPECT_EQ(choice->refusal.find("aaaaaaaa"), std::string::npos) << choice->refusal.size();
        EXPECT_EQ(choice->refusal.find("corp"), std::string::npos) << choice->refusal;
    }
}

// A host that breaks the host rule is refused for it, whether curl's parser
// refuses the character or lets it through; every other value curl refuses
// gets the general text. Neither quotes the value.
TEST_F(HttpProxyTest, AHostBreakingTheHostRuleIsRefusedForIt) {
    const std::string host_rule = "names a host that is neither a name of letters, digits, '-', '.' and '_' of at "
                                  "most 253 characters nor an IPv6 address in brackets";
    const std::string general = "cannot be read as [scheme://][user[:password]@]host[:port] with a port from 1 to "
                                "65535; a '/', '?', '#' or '@' in its user name or password, and a ':' in its user "
                                "name, must be percent-encoded";
    const Url target = *parse_url("https://pub.test/pkg.zip");
    // Each host in each shape a value can have; the port is good in some and not in others.
    for (const std::string host : {"corp+x.lan", "corp!x", "corp*x", "corp$x", "corp=x", "corp'x", "corp,x", "corp;x",
                                   "corp&x", "corp(x", "corp\\x", "corp%20x", "corp%21x", "corp~x", "corp%7Ex",
                                   "corp|x", "corp%2541x", "[::corp]", "Corp+X",
                                   // International names with a character the URL parser drops or ends the host at.
                                   "é\\", "é\\x.lan", "pro\txy.été"}) {
        for (const std::string& value :
             {"http://" + host + ":3128", host + ":3128", "socks5h://user9:Secr3t77@" + host,
              "https://user9:Secr3t77@" + host + ":99999/", "http://user9@x:Secr3t77@" + host + ":3128"}) {
            SCOPED_TRACE(value);
            env.set("https_proxy", value);
            const auto choice = detail::proxy_for(target);
            ASSERT_TRUE(choice && !choice->address);
            EXPECT_EQ(choice->refusal, "the proxy variable https_proxy " + host_rule);
        }
    }
    // Hosts that keep the rule, in values curl refuses for something else.
    struct Other {
        std::string value;
        std::string says;
    };
    for (const auto& o : {Other{"http://corp:99999", general}, Other{"http://user9:Secr3t77@corp:3128:", general},
                          Other{"corp:3128x", general}, Other{"http://:3128", general},
                          Other{"http://user9:Secr3t77@[::1:3128", general}, Other{"http://[::1]x:3128", general},
                          Other{"http://Secr3t77@corp.lan@x:3128", general},
                          Other{"http://[fe80::1%25eth0]:99999", "names an IPv6 address with a zone id"}}) {
        SCOPED_TRACE(o.value);
        env.set("https_proxy", o.value);
        const auto choice = detail::proxy_for(target);
        ASSERT_TRUE(choice && !choice->address);
        EXPECT_NE(choice->refusal.find("the proxy variable https_proxy " + o.says), std::string::npos)
            << choice->refusal;
        EXPECT_EQ(choice->refusal.find("Secr3t77"), std::string::npos) << choice->refusal;
        EXPECT_EQ(choice->refusal.find("corp"), std::string::npos) << choice->refusal;
    }
}

TEST(HttpProxyInvoke, AnUpdateCheckQuotesNoProxyCredentials) {
    // The whole way a failure travels: the reply, the events and the log
    // records of velkin-invoke, and every file it left.
    test_support::EnvSandbox env;
    for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    test_support::MinisignSigner signer;
    env.set("VELKIN_UPDATE_PUBKEY", signer.public_key_base64());
    env.set("TAURI_UPDATE_BASE_URL", "https://updates.velkin.test");
    const auto forms = secret_forms();
    for (std::size_t i : {0u, 5u, 10u, 13u}) {
        const SecretForm& f = forms.at(i);
        SCOPED_TRACE(f.value);
        env.set("https_proxy", f.value);
        const auto run = test_support::run_invoke({"--session"}, "check_app_update\n");
        std::string seen = run.out + run.err;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(env.root))
            if (entry.is_regular_file()) seen += test_support::read_file(entry.path());
        for (const auto& secret : secrets_of(f)) EXPECT_EQ(seen.find(secret), std::string::npos) << secret << ": " << seen;
        ASSERT_TRUE(run.out.starts_with(R"(error: "Network error: )")) << run.out;
        EXPECT_NE(run.out.find(f.says.empty() ? " through the proxy at " + f.at : "the proxy variable https_proxy " + f.says),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace
}  // namespace velkin::platform::http
