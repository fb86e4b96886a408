#pragma once
// The in-app updater: asks the endpoint for a newer build, downloads it with
// a size cap, checks its minisign signature before anything is kept, and
// installs it over the program file.
//
// Endpoint reply: 204 when nothing is offered, else 200 with
// {"version", "url", "signature", "notes"?, "pub_date"?}; "signature" is the
// whole minisign signature file, base64-encoded, and its trusted comment must
// hold the field "version:<version>".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registries.hpp"
#include "model/error.hpp"

namespace velkin::self_update {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
// A download slower than this over a whole stall window fails.
inline constexpr std::uint64_t kStallBytesPerSecond = 1024;
inline constexpr std::string_view kDownloadStalled = "the download stalled (under 1 KiB/s for 30 seconds)";

struct UpdaterSettings {
    std::string public_key;  // the minisign public key file, base64-encoded
    std::string endpoint;    // with the four {{...}} placeholders
    std::string target;
    std::string arch;
    std::string bundle_type;
    std::string current_version;
    std::chrono::milliseconds stall_window{30000};  // see kStallBytesPerSecond
};

// The endpoint with its placeholders filled in (written or percent-escaped form).
std::string fill_endpoint(const UpdaterSettings& settings);

// The offered update, or nullopt when nothing newer than the running build is offered.
Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings);

// Bytes received so far in this piece, and the declared length if any.
using ChunkCallback = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;

// Downloads the package and verifies it; the finish callback runs after the
// last piece and before the signature check.
Result<std::vector<std::uint8_t>> download_update(const UpdaterSettings& settings, const PendingUpdate& update,
                                                  const ChunkCallback& on_chunk,
                                                  const std::function<void()>& on_finish);

// Checks bytes against a base64 signature file with a base64 public key file,
// and that the trusted comment names `version`.
Result<void> verify_package(const std::string& public_key, const std::string& signature, const std::string& version,
                            const std::vector<std::uint8_t>& bytes);

// Writes the bytes beside `target` (mode 0755), syncs, keeps the old file as
// "<name>.previous" and renames the new one over it.
Result<void> replace_program_file(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes);

// Refuses a program file that the system's package manager owns (under
// /usr but not /usr/local, /bin, /sbin, /lib*): it must be updated there.
Result<void> check_self_replaceable(const std::filesystem::path& program);

// Installs per the updater host: over its install file, or over the running
// program followed by a restart (which does not return).
Result<void> install_update(const PendingUpdate& update, const std::vector<std::uint8_t>& bytes);

}  // namespace velkin::self_update
