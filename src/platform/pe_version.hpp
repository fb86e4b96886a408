#pragma once
// Reads the version resource of a Windows PE executable (PE32 or PE32+)
// straight from the file bytes, so OBS Studio's version can be learnt from
// obs64.exe / obs32.exe on any host. Every offset taken from the file is
// bounds-checked: a malformed or truncated file yields "no version", never a
// crash or an out-of-range read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velkin::platform {

// The four version words of the fixed file info (VS_FIXEDFILEINFO) block.
struct PeFixedVersion {
    std::uint32_t file_version_ms = 0;
    std::uint32_t file_version_ls = 0;
    std::uint32_t product_version_ms = 0;
    std::uint32_t product_version_ls = 0;

    bool operator==(const PeFixedVersion&) const = default;
};

// Finds the fixed file info of a PE image held in memory: RT_VERSION (type 16),
// name id 1 when present (else the first name), first language; the root block's
// value must be at least 52 bytes and carry the signature 0xFEEF04BD.
// Returns nullopt for anything else.
std::optional<PeFixedVersion> parse_pe_fixed_version(std::span<const std::uint8_t> image);

// Same, reading only the needed parts of a file. Nullopt when the file is
// missing, not a regular file, unreadable or holds no usable version resource.
std::optional<PeFixedVersion> read_pe_fixed_version(const std::filesystem::path& file);

// "major.minor.patch", plus ".build" when build is not 0: major/minor are the
// high/low 16 bits of `ms`, patch/build those of `ls`, in decimal.
std::string format_pe_version(std::uint32_t ms, std::uint32_t ls);

// The product version, or the file version when both product words are 0;
// nullopt when both versions are all zero.
std::optional<std::string> pe_version_text(const PeFixedVersion& version);

// read_pe_fixed_version followed by pe_version_text.
std::optional<std::string> read_pe_version_text(const std::filesystem::path& file);

}  // namespace velkin::platform
