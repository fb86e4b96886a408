// The names reader and the host rule on certificates of the test authority,
// without a peer: what a host is checked against, and the words for one it
// does not match (the paths a request takes: http_certificates_test.cpp).

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_authority.hpp"
#include "platform/http_certificate_names.hpp"

namespace velkin::platform::http::detail {
namespace {

using test_support::AltName;
using test_support::CertificateContent;
using test_support::named;
using Kind = AltName::Kind;

// The DER of the first certificate in `pem`.
std::string der_of(const std::string& pem) {
    // Returns an empty string when the PEM holds no certificate or encoding fails, since size is
    // then taken as 0. Everything is freed only after the bytes are copied out.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    unsigned char* bytes = nullptr;
    const int size = cert ? i2d_X509(cert, &bytes) : 0;
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size > 0 ? size : 0));
    OPENSSL_free(bytes);
    X509_free(cert);
    BIO_free(bio);
    return out;
}

TEST(HttpCertificateNamesReader, AHostIsCheckedAgainstTheNamesOfItsKind) {
    const test_support::TestAuthority authority;
    const std::string none = "it names no host it can be checked against";
    // A name cut for the sentence ends at a whole character: "é" is two bytes,
    // the 60th and 61st.
    const std::string accented = std::string(59, 'a') + "\xC3\xA9" + std::string(300, 'b') + ".test";
    // why is what other_host_reason gives for the names read, and it is checked even where the
    // host matches.
    struct Case {
        const char* name;
        CertificateContent content;
        const char* host;
        bool matches;
        std::string why;  // for another host's
    };
    // IPv6 is compared as an address, so "0:0::1" matches "::1" and is shown as "::1". The common
    // name counts only when the alt names hold no DNS or IP entry, and an IP in it is never
    // checked. Past three names the rest are counted, as "and 1 more". The URI entries are 256 and
    // 255 bytes; the DNS entry after the 256-byte one is not read.
    const Case cases[] = {
        {"IPv6 in the subjectAltName", named({}, {{{Kind::Ip, "::1"}}}), "::1", true, "it is for another host (::1)"},
        {"IPv6 written otherwise", named({}, {{{Kind::Ip, "0:0::1"}}}), "::1", true, "it is for another host (::1)"},
        {"an IPv4 address against IPv6", named({}, {{{Kind::Ip, "127.0.0.1"}, {Kind::Ip, "::2"}}}), "::1", false,
         "it is for another host (127.0.0.1, ::2)"},
        {"IPv6 in the common name alone", named({"::1"}, std::nullopt), "::1", false, none},
        {"a name against addresses alone", named({"pub.test"}, {{{Kind::Ip, "::1"}}}), "pub.test", false, none},
        {"a common name of no subjectAltName kind it checks", named({"pub.test"}, {{{Kind::Email, "a@pub.test"}}}),
         "pub.test", true, "it is for another host (pub.test)"},
        {"no names at all", named({}, std::nullopt), "pub.test", false, none},
        {"four names",
         named({}, {{{Kind::Dns, "a.test"}, {Kind::Dns, "b.test"}, {Kind::Dns, "c.test"}, {Kind::Dns, "d.test"}}}),
         "pub.test", false, "it is for another host (a.test, b.test, c.test and 1 more)"},
        {"a long name, shortened at a whole character", named({}, {{{Kind::Dns, accented}}}), "pub.test", false,
         "it is for another host (" + std::string(59, 'a') + "… (366 bytes))"},
        {"names after a 256-byte entry, not read", named({}, {{{Kind::Uri, "https://" + std::string(248, 'u')},
                                                               {Kind::Dns, "pub.test"}}}),
         "pub.test", false, none},
        {"names after a 255-byte entry, read", named({}, {{{Kind::Uri, "https://" + std::string(247, 'u')},
                                                          {Kind::Dns, "pub.test"}}}),
         "pub.test", true, "it is for another host (pub.test)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string der = der_of(authority.issue(c.content).cert_pem);
        // read holds views into der, so der must outlive it; both live only in this loop body.
        const auto read = read_certificate(der);  // views into `der`
        ASSERT_TRUE(read);
        const HostMatch match = match_host(*read, c.host);
        EXPECT_EQ(match.matches, c.matches);
        EXPECT_EQ(other_host_reason(match.names), c.why);
    }
}

// The TLS features that ask for a stapled OCSP answer (must-staple); ones
// that do not read, or twice, leave the certificate unread, as a refusal
// that it does not read on either build.
TEST(HttpCertificateNamesReader, TlsFeaturesSayWhetherAStapledAnswerIsRequired) {
    const test_support::TestAuthority authority;
    const std::string oid = "1.3.6.1.5.5.7.1.24";
    struct Case {
        const char* name;
        std::vector<std::string> features;  // each extension's value
        std::optional<bool> must_staple;    // nullopt: not read
    };
    const Case cases[] = {
        {"none", {}, false},
        {"status_request", {std::string("\x30\x03\x02\x01\x05", 5)}, true},
        {"status_request_v2 alone", {std::string("\x30\x03\x02\x01\x11", 5)}, false},
        {"status_request among others", {std::string("\x30\x06\x02\x01\x11\x02\x01\x05", 8)}, true},
        {"five written longer", {std::string("\x30\x04\x02\x02\x00\x05", 6)}, true},
        {"a number longer than GnuTLS reads", {std::string("\x30\x07\x02\x05\x00\x00\x00\x00\x05", 9)},
         std::nullopt},
        {"an empty list", {std::string("\x30\x00", 2)}, false},
        {"an entry that is no number", {std::string("\x30\x02\x04\x00", 4)}, std::nullopt},
        {"an empty number", {std::string("\x30\x02\x02\x00", 4)}, std::nullopt},
        {"bytes after the list", {std::string("\x30\x03\x02\x01\x05\x00", 6)}, std::nullopt},
        {"twice", {std::string("\x30\x03\x02\x01\x05", 5), std::string("\x30\x03\x02\x01\x05", 5)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateContent content = named({"pub.test"}, {{{Kind::Dns, "pub.test"}}});
        // Each value becomes an extension of its own, so "twice" puts two TLS features extensions
        // in the certificate.
        for (const std::string& value : c.features) content.raw_extensions.push_back({oid, value});
        const std::string der = der_of(authority.issue(content).cert_pem);
        const auto read = read_certificate(der);
        // A certificate that must not read has to give nullopt, and one that reads has to give its
        // flag. read is dereferenced only after that is checked.
        ASSERT_EQ(read.has_value(), c.must_staple.has_value());
        if (read) {
            EXPECT_EQ(read->must_staple, *c.must_staple);
        }
    }
    // Here the authority writes the extension itself from the must_staple field, with no alt
    // names, and the reader must find the flag there too.
    CertificateContent asked = named({"pub.test"}, std::nullopt);
    asked.must_staple = true;  // as OpenSSL writes it
    const std::string der = der_of(authority.issue(asked).cert_pem);
    const auto read = read_certificate(der);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->must_staple);
}

TEST(HttpCertificateNamesReader, ACutCertificateIsNotRead) {
    const test_support::TestAuthority authority;
    const std::string der = der_of(authority.issue(named({"pub.test"}, {{{Kind::Dns, "pub.test"}}})).cert_pem);
    ASSERT_TRUE(read_certificate(der));
    // Every prefix, from empty to one byte short, must be refused, and so must the whole DER with
    // a byte after it, so only an exact, complete certificate reads. The failing size is printed
    // with each failure.
    for (std::size_t size = 0; size < der.size(); ++size)
        EXPECT_FALSE(read_certificate(std::string(der, 0, size))) << size;
    EXPECT_FALSE(read_certificate(der + '\0'));
}

}  // namespace
}  // namespace velkin::platform::http::detail
