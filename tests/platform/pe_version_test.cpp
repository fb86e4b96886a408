/*
 * Checks how a PE executable's fixed version info is read, on images made by the fixture builder,
 * both from a byte buffer and from a file. pe_version_text prefers the product version and falls
 * back to the file version only when both product words are zero; format_pe_version drops a fourth
 * part of zero. The other tests feed the reader unreadable paths, every truncated prefix, random
 * bytes, single broken header fields and single-byte corruptions. Each of these must give no
 * version or the same one, never another.
 */
#include "platform/pe_version.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/pe_builder.hpp"

namespace velkin::platform {
namespace {

using test_support::build_pe_image;
using test_support::PeFixture;
using test_support::PeVersion;

namespace fs = std::filesystem;

class PeVersionFiles : public ::testing::Test {
protected:
    // The process id and the test's name keep runs and tests apart; a directory left by an earlier
    // run is removed first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velkin-pe-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // An empty vector still makes the file, which the empty.exe case needs.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    fs::path dir_;
};

struct VersionCase {
    const char* name;
    PeFixture fixture;
    std::optional<std::string> expected;
};

// Product first, then file; pe32 picks the 32-bit optional header and false the 64-bit one. The
// fixture's other fields keep their defaults.
PeFixture with(PeVersion product, PeVersion file, bool pe32 = false) {
    PeFixture f;
    f.product_version = product;
    f.file_version = file;
    f.pe32 = pe32;
    return f;
}

std::vector<VersionCase> version_cases() {
    std::vector<VersionCase> cases = {
        {"product_build_zero_is_dropped", with({30, 2, 3, 0}, {30, 2, 3, 0}), "30.2.3"},
        {"product_build_kept", with({29, 1, 0, 5}, {1, 1, 1, 1}), "29.1.0.5"},
        {"product_wins_over_file", with({1, 0, 0, 0}, {2, 0, 0, 0}), "1.0.0"},
        {"pe32_product", with({30, 2, 3, 0}, {}, true), "30.2.3"},
        {"file_fallback_when_product_zero", with({}, {31, 0, 1, 0}), "31.0.1"},
        {"file_fallback_pe32", with({}, {27, 5, 3, 9}, true), "27.5.3.9"},
        {"product_with_only_low_word", with({0, 0, 0, 1}, {9, 9, 9, 9}), "0.0.0.1"},
        {"product_with_only_high_word", with({0, 1, 0, 0}, {9, 9, 9, 9}), "0.1.0"},
        {"sixteen_bit_parts", with({65535, 65535, 65535, 65535}, {}), "65535.65535.65535.65535"},
        {"no_version_when_all_zero", with({}, {}), std::nullopt},
    };
    // Each case below sets a field that with() leaves alone, so f is rebuilt with with() first and
    // no field carries into the next case.
    PeFixture f = with({30, 0, 0, 0}, {30, 0, 0, 0});
    f.with_resources = false;
    cases.push_back({"no_resource_section", f, std::nullopt});
    f = with({30, 0, 0, 0}, {30, 0, 0, 0}, true);
    f.with_resources = false;
    cases.push_back({"no_resource_section_pe32", f, std::nullopt});
    f = with({30, 0, 0, 0}, {30, 0, 0, 0});
    f.with_version_resource = false;
    cases.push_back({"resources_without_version", f, std::nullopt});
    f = with({30, 0, 0, 0}, {30, 0, 0, 0});
    // This differs from the signature bytes the corruption test searches for only in the lowest
    // byte.
    f.fixed_info_signature = 0xFEEF04BC;
    cases.push_back({"wrong_fixed_info_signature", f, std::nullopt});
    f = with({30, 0, 0, 0}, {30, 0, 0, 0});
    f.fixed_info_value_length = 48;
    cases.push_back({"fixed_info_shorter_than_52_bytes", f, std::nullopt});
    f = with({30, 0, 0, 0}, {30, 0, 0, 0});
    f.fixed_info_value_length = 64;
    // A fixed info longer than its 52 bytes is still read; one shorter is refused.
    cases.push_back({"fixed_info_longer_than_52_bytes", f, "30.0.0"});
    return cases;
}

TEST_F(PeVersionFiles, VersionTextFromBufferAndFile) {
    for (const VersionCase& c : version_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> image = build_pe_image(c.fixture);
        // A fixed version that parses but is all zero still gives no text, so both routes must
        // agree on nullopt too.
        auto fixed = parse_pe_fixed_version(image);
        EXPECT_EQ(fixed ? pe_version_text(*fixed) : std::nullopt, c.expected);
        EXPECT_EQ(read_pe_version_text(write_bytes(std::string(c.name) + ".exe", image)), c.expected);
    }
}

TEST_F(PeVersionFiles, ExposesAllFourWords) {
    PeFixture f = with({30, 2, 3, 4}, {29, 1, 0, 7});
    const fs::path exe = dir_ / "obs-studio" / "bin" / "64bit" / "obs64.exe";
    ASSERT_TRUE(test_support::write_pe_file(exe, f));
    // The words are file high, file low, product high, product low, each holding two parts with
    // the first in its high 16 bits: 29.1 gives 0x001D0001, 3.4 gives 0x00030004.
    const PeFixedVersion expected{0x001D0001, 0x00000007, 0x001E0002, 0x00030004};
    EXPECT_EQ(read_pe_fixed_version(exe), expected);

    f.pe32 = true;
    EXPECT_EQ(parse_pe_fixed_version(build_pe_image(f)), expected);
}

TEST_F(PeVersionFiles, VersionedWriterMakesReadableExecutable) {
    const fs::path exe = dir_ / "a" / "b" / "obs64.exe";
    ASSERT_TRUE(test_support::write_versioned_pe(exe, {}, {31, 0, 1, 0}));
    EXPECT_EQ(read_pe_version_text(exe), "31.0.1");
    // A linked obs64.exe (a packaged OBS) is read through its link.
    fs::create_symlink(exe, dir_ / "linked.exe");
    EXPECT_EQ(read_pe_version_text(dir_ / "linked.exe"), "31.0.1");
}

TEST_F(PeVersionFiles, UnreadablePathsGiveNoVersion) {
    EXPECT_EQ(read_pe_fixed_version(dir_ / "missing.exe"), std::nullopt);
    fs::create_directories(dir_ / "folder.exe");
    EXPECT_EQ(read_pe_fixed_version(dir_ / "folder.exe"), std::nullopt);
    EXPECT_EQ(read_pe_fixed_version(write_bytes("empty.exe", {})), std::nullopt);
    // Never opened: a pipe would wait for a writer.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.exe").c_str(), 0600), 0);
    EXPECT_EQ(read_pe_fixed_version(dir_ / "pipe.exe"), std::nullopt);
}

TEST(PeVersionFormat, SplitsWordsIntoDecimalParts) {
    // The first word gives the first two parts, the second word the last two; format_pe_version
    // never gives empty text, even for 0, 0.
    EXPECT_EQ(format_pe_version(0x001E0002, 0x00030000), "30.2.3");
    EXPECT_EQ(format_pe_version(0x001D0001, 0x00000005), "29.1.0.5");
    EXPECT_EQ(format_pe_version(0, 0), "0.0.0");
    EXPECT_EQ(format_pe_version(0xFFFF0000, 0x0000FFFF), "65535.0.0.65535");
}

TEST(PeVersionFormat, FallsBackToFileVersionOnlyWhenBothProductWordsAreZero) {
    // The same word order as the fixed version: the file's pair, then the product's.
    EXPECT_EQ(pe_version_text({0x001F0000, 0x00010000, 0, 0}), "31.0.1");
    EXPECT_EQ(pe_version_text({0x001F0000, 0x00010000, 0, 0x00000001}), "0.0.0.1");
    EXPECT_EQ(pe_version_text({0, 0, 0, 0}), std::nullopt);
}

TEST(PeVersionMalformed, EveryTruncationGivesNoVersion) {
    for (bool pe32 : {false, true}) {
        const std::vector<std::uint8_t> image = build_pe_image(with({30, 2, 3, 0}, {30, 2, 3, 0}, pe32));
        // The whole image has to parse, so that each failure below comes from the cut alone.
        ASSERT_TRUE(parse_pe_fixed_version(image));
        // Every prefix strictly shorter than the image, from zero bytes up, must give no version.
        for (std::size_t n = 0; n < image.size(); ++n) {
            std::span<const std::uint8_t> prefix(image.data(), n);
            ASSERT_EQ(parse_pe_fixed_version(prefix), std::nullopt) << "pe32=" << pe32 << " length " << n;
        }
    }
}

TEST(PeVersionMalformed, GarbageAndBrokenHeadersGiveNoVersion) {
    // A fixed seed makes the same noise on each run; the "MZ" set below gets it past the first
    // check.
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    noise[0] = 'M';
    noise[1] = 'Z';
    EXPECT_EQ(parse_pe_fixed_version(noise), std::nullopt);

    // A 64-bit image; the offsets below follow the builder's layout, its PE header at 0x80, the
    // optional header 24 bytes after it.
    const std::vector<std::uint8_t> good = build_pe_image(with({30, 0, 0, 0}, {}));
    // Writes `value` little-endian over four bytes at `at`, so at 0x80 + 6 the 16-bit section
    // count becomes 0xFFFF and the two bytes after it 0.
    auto broken = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return parse_pe_fixed_version(b);
    };
    EXPECT_EQ(broken(0, 0x00005A4E), std::nullopt);   // not "MZ"
    EXPECT_EQ(broken(0x3C, 0xFFFFFFF0), std::nullopt);  // header offset past the end
    EXPECT_EQ(broken(0x80, 0x00004551), std::nullopt);  // not "PE\0\0"
    EXPECT_EQ(broken(0x80 + 24, 0x0000010C), std::nullopt);  // unknown optional-header magic
    EXPECT_EQ(broken(0x80 + 24 + 108, 2), std::nullopt);      // too few data directories
    EXPECT_EQ(broken(0x80 + 24 + 112 + 16, 0x9000), std::nullopt);  // resource RVA in no section
    EXPECT_EQ(broken(0x80 + 6, 0x0000FFFF), std::nullopt);    // section table reaches past the file
}

// Overwrites each byte of a valid file with a few values. Outside the four
// version words themselves a corruption may hide the version but must never
// yield a different one. (Run under -fsanitize=address to also prove the
// reader stays in bounds.)
TEST(PeVersionMalformed, SingleByteCorruptionNeverYieldsAnotherVersion) {
    for (bool pe32 : {false, true}) {
        const std::vector<std::uint8_t> good = build_pe_image(with({30, 2, 3, 0}, {29, 1, 0, 0}, pe32));
        const std::optional<PeFixedVersion> expected = parse_pe_fixed_version(good);
        ASSERT_TRUE(expected);
        // The fixed info's signature as stored little-endian; the four version words start 8 bytes
        // after it and take 16.
        const std::vector<std::uint8_t> signature = {0xBD, 0x04, 0xEF, 0xFE};
        const auto sig = std::search(good.begin(), good.end(), signature.begin(), signature.end());
        ASSERT_NE(sig, good.end());
        const std::size_t words_begin = static_cast<std::size_t>(sig - good.begin()) + 8;
        const std::size_t words_end = words_begin + 16;

        std::vector<std::uint8_t> b = good;
        for (std::size_t i = 0; i < good.size(); ++i) {
            // Changing the version words changes the version rightly, so they are skipped.
            if (i >= words_begin && i < words_end) continue;
            for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
                b[i] = v;
                const auto found = parse_pe_fixed_version(b);
                if (found) {
                    EXPECT_EQ(*found, *expected) << "pe32=" << pe32 << " offset " << i;
                }
            }
            // Restored before the next offset, so each image tried has exactly one byte changed.
            b[i] = good[i];
        }
    }
}

}  // namespace
}  // namespace velkin::platform
