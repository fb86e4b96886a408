#pragma once
// One package file fetched over HTTP(S) into a folder the caller chose, with
// "downloading" progress after every read and a stop at cancellation. The
// body goes to a temporary name beside the destination and is renamed only
// when complete: its length must be the one the release states for it and
// the one the server announced, where either is known. Every failure removes
// the temporary file, so no interrupted download looks finished or stays.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "installs/sources/fetch.hpp"
#include "model/error.hpp"

namespace velkin::installs {

inline constexpr std::size_t kDownloadBufferBytes = 65536;
inline constexpr std::uint64_t kMaxDownloadBytes = 2ull << 30;
inline constexpr std::string_view kDownloadTooLarge = "The download is too large to save safely.";
inline constexpr std::string_view kCanceledBeforeDownload = "The install was canceled before download started.";
inline constexpr std::string_view kDownloadCanceled = "The download was canceled and the partial file was removed.";

// The refusals of a download whose length is not the one expected; `name`
// is the file's name as shown.
std::string announced_size_differs_text(const std::string& name, std::uint64_t announced, std::uint64_t stated);
std::string download_ended_short_text(const std::string& name, std::uint64_t received, std::uint64_t expected);
std::string download_ran_long_text(const std::string& name, std::uint64_t expected);
// A read failed before the end of a body whose length is known; `cause` is the failure's own text.
std::string download_broke_off_text(const std::string& name, std::uint64_t received, std::uint64_t expected,
                                    const std::string& cause);

// GET with the user agent "velkin/0.1"; only a 2xx final status is saved.
// `origin` is where the address came from (a release asset: the release
// lookup's address), which decides the address rules (see fetch); empty: the
// address itself. `expected_size`: the length the release states for the
// file, where it states one.
Result<void> download_package(AppContext& app, const model::PluginCatalogEntry& entry, const std::string& url,
                              const std::filesystem::path& destination, const CancelFlag& cancel,
                              const std::string& origin = {},
                              std::optional<std::uint64_t> expected_size = std::nullopt);

// Streams an open response to `destination` (its folder exists). A
// Content-Length other than `expected_size` is refused before the file is
// made; a body of another length than either is refused before the rename.
// A known length past kMaxDownloadBytes is too large; one the folder has no
// room for is refused as the write that filled the disk would be.
Result<void> stream_download_to_file(AppContext& app, const std::string& plugin_id, const std::string& plugin_name,
                                     std::unique_ptr<FetchResponse> response,
                                     const std::filesystem::path& destination, const CancelFlag& cancel,
                                     std::optional<std::uint64_t> expected_size = std::nullopt);

// Progress (8..48) and detail of one "downloading" event.
std::pair<std::uint8_t, std::optional<std::string>> download_progress(std::uint64_t downloaded,
                                                                     std::optional<std::uint64_t> total);

}  // namespace velkin::installs
