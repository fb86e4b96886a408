/*
 * Tests verify_package, which takes a base64 public key, a base64 signature, an expected version
 * and the package bytes, and the lower-level minisign decode and parse functions. A test signer
 * makes keys and signatures of both kinds, pre-hashed and legacy. Each case then changes one part,
 * such as the package bytes, the trusted comment, the version or the key, and expects refusal,
 * often with an exact display message. A last test repeats the check on files made by the minisign
 * program, when it is installed.
 */
#include "self_update/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/minisign_signer.hpp"
#include "self_update/updater.hpp"

namespace velkin::self_update {
namespace {

using test_support::MinisignSigner;

// verify_package takes bytes, so the text is copied byte for byte.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

const std::string kPackage = "#!/bin/sh\necho new build\n";
// The tab before file: still lets the version field be found, since this comment verifies for
// 1.2.0.
const std::string kComment = "timestamp:1700000000\tfile:velkin.AppImage version:1.2.0";

TEST(Minisign, AcceptsBothSignatureKindsAndRefusesEveryTamperedPart) {
    MinisignSigner signer;
    const auto key = signer.public_key_base64();
    for (bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "pre-hashed" : "legacy");
        auto sig = signer.signature_base64(kPackage, kComment, prehashed);
        EXPECT_TRUE(verify_package(key, sig, "1.2.0", bytes_of(kPackage)).ok());

        std::string tampered = kPackage;
        // Flipping the low bit of byte 3 turns "#!/bin" into "#!/cin", one changed bit the
        // signature must catch in either kind.
        tampered[3] ^= 1;
        auto bad = verify_package(key, sig, "1.2.0", bytes_of(tampered));
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().display(), "The update package does not match its signature.");
    }

    auto sig = signer.signature_base64(kPackage, kComment);
    // The trusted comment is covered by the global signature.
    auto file = signer.signature_file(kPackage, kComment);
    auto pos = file.find("version:1.2.0");
    auto edited = file;
    // 13 is the length of "version:1.2.0". Asking for 1.3.0 matches the edited comment, so only
    // the global signature over that comment can refuse it.
    edited.replace(pos, 13, "version:1.3.0");
    auto comment_edit = verify_package(key, test_support::base64(edited), "1.3.0", bytes_of(kPackage));
    ASSERT_FALSE(comment_edit.ok());
    EXPECT_NE(comment_edit.error().display().find("trusted comment"), std::string::npos);

    // A good signature for another version, or none named, is not this update's.
    for (const char* version : {"1.2", "1.2.0-beta", "1.1.0"})
        EXPECT_FALSE(verify_package(key, sig, version, bytes_of(kPackage)).ok()) << version;
    // The trusted comment has no version field, which gets its own message naming the version
    // asked for.
    auto unnamed = signer.signature_base64(kPackage, "timestamp:1700000000 file:velkin.AppImage");
    auto no_field = verify_package(key, unnamed, "1.2.0", bytes_of(kPackage));
    ASSERT_FALSE(no_field.ok());
    EXPECT_EQ(no_field.error().display(), "The update signature is not for version 1.2.0.");
    // A version field glued onto a longer word does not count.
    auto glued = signer.signature_base64(kPackage, "xversion:1.2.0");
    EXPECT_FALSE(verify_package(key, glued, "1.2.0", bytes_of(kPackage)).ok());
}

TEST(Minisign, RefusesOtherKeysAndMalformedInput) {
    MinisignSigner signer, other;
    auto sig = signer.signature_base64(kPackage, kComment);

    auto wrong = verify_package(other.public_key_base64(), sig, "1.2.0", bytes_of(kPackage));
    ASSERT_FALSE(wrong.ok());
    // With a different key, the refusal names the key rather than the package.
    EXPECT_NE(wrong.error().display().find("signed with another key"), std::string::npos);

    // Another key that claims the same id still fails on the signature itself.
    other.set_key_id(signer.key_id());
    auto impostor = verify_package(other.public_key_base64(), sig, "1.2.0", bytes_of(kPackage));
    ASSERT_FALSE(impostor.ok());
    EXPECT_EQ(impostor.error().display(), "The update package does not match its signature.");

    auto key = signer.public_key_base64();
    // Malformed inputs: not base64, base64 text that is no signature, a key whose body is too
    // short, and an empty key.
    EXPECT_FALSE(verify_package(key, "not base64!", "1.2.0", bytes_of(kPackage)).ok());
    EXPECT_FALSE(verify_package(key, test_support::base64("just text\n"), "1.2.0", bytes_of(kPackage)).ok());
    EXPECT_FALSE(verify_package(test_support::base64("untrusted comment: x\nAAAA\n"), sig, "1.2.0",
                                bytes_of(kPackage)).ok());
    EXPECT_FALSE(verify_package("", sig, "1.2.0", bytes_of(kPackage)).ok());
    // Empty base64 texts decode to nothing, which no key or signature is.
    EXPECT_FALSE(minisign::decode_public_key("").ok());
    EXPECT_FALSE(minisign::parse_public_key("untrusted comment: x\n\n").ok());
    EXPECT_FALSE(minisign::decode_signature("").ok());
    EXPECT_FALSE(minisign::parse_signature("untrusted comment: x\n\ntrusted comment: y\n\n").ok());
}

// Keys and signatures made by Debian's minisign program itself.
TEST(Minisign, VerifiesSignaturesMadeByTheMinisignProgram) {
    // The minisign program must be on the path; otherwise the test is skipped, not failed.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    test_support::EnvSandbox env;
    auto dir = env.root / "sign";
    std::filesystem::create_directories(dir);
    test_support::write_file(dir / "pkg", kPackage);
    std::string d = dir.string();
    ASSERT_EQ(std::system(("minisign -G -W -p " + d + "/key.pub -s " + d + "/key.sec >/dev/null 2>&1").c_str()), 0);
    // No flag gives a pre-hashed signature and -l a legacy one, which the check on prehashed below
    // confirms.
    for (auto [flag, name] : {std::pair{"", "pkg.minisig"}, std::pair{"-l", "pkg.legacy"}}) {
        SCOPED_TRACE(name);
        std::string cmd = "minisign -S " + std::string(flag) + " -s " + d + "/key.sec -m " + d + "/pkg -x " + d + "/" +
                          name + " -t 'timestamp:1 file:pkg version:1.2.0' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        auto key = test_support::base64(test_support::read_file(dir / "key.pub"));
        auto sig = test_support::base64(test_support::read_file(dir / name));
        EXPECT_TRUE(verify_package(key, sig, "1.2.0", bytes_of(kPackage)).ok());
        auto parsed = minisign::decode_signature(sig);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->prehashed, std::string(flag).empty());
        // One appended byte makes a genuine program-made signature fail.
        EXPECT_FALSE(verify_package(key, sig, "1.2.0", bytes_of(kPackage + "x")).ok());
    }
}

}  // namespace
}  // namespace velkin::self_update
