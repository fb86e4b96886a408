#pragma once
// Builds small Windows PE executables of our own making for tests, e.g. an
// obs64.exe with a chosen version resource in a temporary OBS folder.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velkin::test_support {

struct PeVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    std::uint16_t build = 0;
};

struct PeFixture {
    PeVersion product_version;  // all zero: only the file version is set
    PeVersion file_version;
    bool pe32 = false;                  // 32-bit PE32 (obs32.exe) instead of PE32+
    bool with_resources = true;         // false: no resource section or directory at all
    bool with_version_resource = true;  // false: resources hold an icon and a manifest only
    std::uint32_t fixed_info_signature = 0xFEEF04BD;
    std::uint16_t fixed_info_value_length = 52;  // the root block's stated value size
};

// The file bytes. The version block is the last thing in the file, so any
// truncation cuts into it.
std::vector<std::uint8_t> build_pe_image(const PeFixture& fixture);

// Writes the image to `file`, creating missing parent folders. False on failure.
[[nodiscard]] bool write_pe_file(const std::filesystem::path& file, const PeFixture& fixture);

// A PE32+ executable with the given product and file version.
[[nodiscard]] bool write_versioned_pe(const std::filesystem::path& file, PeVersion product_version,
                                      PeVersion file_version = {});

}  // namespace velkin::test_support
