// What refuses a certificate beyond its names, uses and chain (those:
// http_certificates_test.cpp), on every path the stage runs it on
// (http_certificate_stage.hpp): the OCSP answer its server staples or must,
// the limits an authority in its chain sets, and certificates that do not
// read, which our own front serves as stunnel will not load them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_certificate_stage.hpp"

namespace velkin::platform::http {
namespace {

using namespace cert_stage;
using test_support::AltName;
using test_support::named;
using test_support::Stapled;
using Kind = AltName::Kind;

std::vector<Case> status_cases() {
    // Each maker names the domain as the common name and as its one DNS entry, then sets whether
    // the certificate asks for a stapled answer, which kind of answer its server staples, and how
    // many intermediates its chain has.
    auto stapling = [](bool must_staple, Stapled stapled, int intermediates = 0) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.must_staple = must_staple;
            content.stapled = stapled;
            content.intermediates = intermediates;
            return content;
        };
    };
    // The must-staple and plain cases below share these words, so a revoked, unverifying or
    // outdated answer is refused in the same words whether or not the certificate asks for a
    // stapled answer.
    const std::string missing = "it requires a stapled revocation answer that the server did not send";
    const std::string invalid = "the revocation answer stapled to it is not valid";
    const std::string outdated = "the revocation answer stapled to it is out of date";
    const std::string revoked = "it has been revoked";
    // An answer for another certificate is refused as not valid rather than as missing, and one
    // that names the certificate by SHA-256 is taken like a good one.
    return {
        issued("must-staple, no answer stapled", "pub.test", stapling(true, Stapled::None), missing),
        issued("must-staple, a good answer", "pub.test", stapling(true, Stapled::Good), ""),
        issued("must-staple, a revoked answer", "pub.test", stapling(true, Stapled::Revoked), revoked),
        issued("must-staple, an answer that does not verify", "pub.test", stapling(true, Stapled::NotVerifying),
               invalid),
        issued("must-staple, an out-of-date answer", "pub.test", stapling(true, Stapled::Outdated), outdated),
        issued("must-staple through an intermediate, its good answer", "pub.test", stapling(true, Stapled::Good, 1),
               ""),
        issued(
            "must-staple, another host's", "pub.test",
            [=](const std::string& d) {
                // This starts as a must-staple certificate with no answer and is then renamed. The
                // expected words name the other host, so the host check is reported ahead of the
                // missing answer. The common name stays the domain but only the alt name is
                // listed. On the proxy route both read proxy.test.
                CertificateContent content = stapling(true, Stapled::None)(d);
                content.alt_names = {{{Kind::Dns, "other." + d}}};
                return content;
            },
            "it is for another host (other.pub.test)"),
        issued("a good answer", "pub.test", stapling(false, Stapled::Good), ""),
        issued("a revoked answer", "pub.test", stapling(false, Stapled::Revoked), revoked),
        issued("an answer that does not verify", "pub.test", stapling(false, Stapled::NotVerifying), invalid),
        issued("an out-of-date answer", "pub.test", stapling(false, Stapled::Outdated), outdated),
        issued("a revoked answer through an intermediate", "pub.test", stapling(false, Stapled::Revoked, 1), revoked),
        issued("a good answer naming it by SHA-256", "pub.test", stapling(true, Stapled::BySha256), ""),
        issued("a good answer for another certificate", "pub.test", stapling(false, Stapled::ForAnother), invalid),
    };
}

std::vector<Case> limit_cases() {
    const std::string limit = "its chain breaks a limit set by an authority in it";
    // These certificates come from the second authority's cross_signed with the system's authority
    // and the given pathLen. Because their make needs the authorities, these cases are written out
    // as braces rather than through issued(), which always issues from the system's authority.
    auto cross = [](int path_length) {
        return [=](const Authorities& a, const std::string& d) {
            return a.second.cross_signed(a.system, named({d}, {{{Kind::Dns, d}}}), path_length);
        };
    };
    // limited(2, 0) puts pathLen 0 on an intermediate that has another below it, so an authority
    // sits under a limit that allows none, and the chain is refused. limited(1, 0) is accepted
    // because the certificate itself is not an authority and does not count against pathLen.
    auto limited = [](int intermediates, int path_length) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.intermediates = intermediates;
            content.top_path_length = path_length;
            return content;
        };
    };
    // The domain itself and the names below it.
    auto constrained = [](const std::string& rule) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.intermediates = 1;
            // For the origin this reads "critical,excluded;DNS:pub.test", which covers the
            // certificate's own name, so excluded refuses it and permitted accepts it. On the
            // proxy route d is proxy.test.
            content.top_name_constraints = "critical," + rule + d;
            return content;
        };
    };
    return {
        {"an authority cross-signed with pathLen 0, both in the list", "pub.test", cross(0), limit},
        {"an authority cross-signed with pathLen 1, both in the list", "pub.test", cross(1), ""},
        issued("pathLen 0 on an intermediate with another below it", "pub.test", limited(2, 0), limit),
        issued("pathLen 0 on the intermediate that issued it", "pub.test", limited(1, 0), ""),
        issued("pathLen 1 on an intermediate with another below it", "pub.test", limited(2, 1), ""),
        issued("names its intermediate's constraints exclude", "pub.test", constrained("excluded;DNS:"), limit),
        issued("names its intermediate's constraints permit", "pub.test", constrained("permitted;DNS:"), ""),
        issued("a common name alone its intermediate's constraints exclude", "pub.test",
               [=](const std::string& d) {
                   // With the alt names dropped, only the common name is left. The expected
                   // refusal shows the intermediate's exclusion is applied to it as well.
                   CertificateContent content = constrained("excluded;DNS:")(d);
                   content.alt_names = std::nullopt;
                   return content;
               },
               limit),
    };
}

// subjectAltName's value: `entries` (DER) in a SEQUENCE whose length is `extra` more than theirs.
std::string alt_names(const std::string& entries, int extra = 0) {
    // The length is a single byte, so entries plus extra must stay under 128 to keep DER's short
    // form. For alt_names(dns_entry("pub.test"), 4) the entry is 10 bytes and the length written
    // is 14, four past what follows.
    return "\x30" + std::string(1, static_cast<char>(entries.size() + extra)) + entries;
}
std::string dns_entry(const std::string& name) {
    // The tag and the name's length come ahead of the name. dns_entry("") is just those two bytes,
    // which is what the empty DNS name case stapes in front of the real one.
    return "\x82" + std::string(1, static_cast<char>(name.size())) + name;
}

std::vector<Case> unreadable_cases() {
    const std::string unread = "it does not read as a certificate";
    // The host's DNS name with `before` ahead of it, or the raw extension `oid` as given.
    auto raw = [](std::function<std::pair<std::string, std::string>(const std::string& d)> extension,
                  bool with_names = false) {
        // named gets no alt names here, so the raw extension is the only subjectAltName unless
        // with_names adds the built one beside it. The twice case needs that, and the other
        // extension cases use it so the certificate still names its host.
        return [=](const std::string& d) {
            CertificateContent content = named({d}, std::nullopt);
            if (with_names) content.alt_names = {{{Kind::Dns, d}}};
            content.raw_extensions = {extension(d)};
            return content;
        };
    };
    const std::string san = "2.5.29.17";
    // Byte strings carry explicit counts so that any zero byte in them is kept. The host's own DNS
    // entry follows each odd entry, so the refusal comes from the odd part and not from a missing
    // name.
    std::vector<Case> cases = {
        issued("a subjectAltName whose length runs past its end", "pub.test",
               raw([=](auto d) { return std::pair(san, alt_names(dns_entry(d), 4)); }), unread),
        issued("a subjectAltName entry of a high tag number", "pub.test", raw([=](auto d) {
                   return std::pair(san, alt_names(std::string("\x9F\x40\x01\x61", 4) + dns_entry(d)));
               }),
               unread),
        issued("its subjectAltName twice", "pub.test",
               raw([=](auto d) { return std::pair(san, alt_names(dns_entry(d))); }, true), unread),
        issued("an empty DNS name", "pub.test",
               raw([=](auto d) { return std::pair(san, alt_names(dns_entry("") + dns_entry(d))); }), unread),
        // One GnuTLS reads: it names no host.
        issued("a DNS name of dots alone", "pub.test",
               raw([=](auto) { return std::pair(san, alt_names(dns_entry("..."))); }), "it is for another host (...)"),
        issued(
            "a key usage with bytes after its bits", "pub.test",
            raw([](auto) { return std::pair(std::string("2.5.29.15"), std::string("\x03\x02\x07\x80\x00", 5)); }, true),
            unread),
        issued(
            "a key purpose of a high tag number", "pub.test",
            [](const std::string& d) {
                CertificateContent content = named({d}, {{{Kind::Dns, d}}});
                content.key_purposes = std::nullopt;
                // key_purposes is cleared so this raw extended key usage is the only one, unlike
                // the twice case below, which keeps the built one beside its raw copy.
                content.raw_extensions = {{"2.5.29.37", std::string("\x30\x04\x9F\x40\x01\x61", 6)}};
                return content;
            },
            unread),
        issued("its extended key usage twice", "pub.test",
               raw(
                   [](auto) {
                       return std::pair(std::string("2.5.29.37"),
                                        std::string("\x30\x0A\x06\x08\x2B\x06\x01\x05\x05\x07\x03\x01", 12));
                   },
                   true),
               unread),
        issued(
            "TLS features that do not read", "pub.test",
            raw([](auto) { return std::pair(std::string("1.3.6.1.5.5.7.1.24"), std::string("\x30\x02\x04\x00", 4)); },
                true),
            unread),
    };
    // Each case here goes to our own front, since stunnel will not load any of these certificates.
    for (Case& c : cases) {
        c.own_front = true;
        // OpenSSL's TLS 1.2 server will not send a certificate whose extensions it cannot read.
        const std::string name = c.name;
        // The flag comes from the case's name. The three subjectAltName cases, the key purpose
        // case and the extended key usage case get it. "a key usage with bytes after its bits"
        // matches none, since "key usage" there has no "extended" ahead of it. Renaming a case can
        // change what it expects.
        c.unused_on_tls12 = name.find("subjectAlt") != std::string::npos ||
                            name.find("key purpose") != std::string::npos ||
                            name.find("extended key usage") != std::string::npos;
    }
    return cases;
}

// Each list runs under both versions because a case marked unused on TLS 1.2 expects a
// handshake_failure alert there and its refusal on 1.3.
TEST(HttpCertificateStatus, OnTls12) { check(status_cases(), false); }
TEST(HttpCertificateStatus, OnTls13) { check(status_cases(), true); }
TEST(HttpCertificateLimits, OnTls12) { check(limit_cases(), false); }
TEST(HttpCertificateLimits, OnTls13) { check(limit_cases(), true); }
TEST(HttpCertificateUnreadable, OnTls12) { check(unreadable_cases(), false); }
TEST(HttpCertificateUnreadable, OnTls13) { check(unreadable_cases(), true); }

}  // namespace
}  // namespace velkin::platform::http
