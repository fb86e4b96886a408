/*
 * Finds, downloads, verifies and installs a newer program build. check_for_update fills the
 * endpoint template, reads a version, url and signature, and keeps the offer only when it is newer
 * than the running version. download_update streams the package under size and stall limits, then
 * checks its signature and signed version through verify_package. install_update writes the bytes
 * over the program file through a temporary file, a ".previous" copy and a rename; for the running
 * program it then starts the new file and ends the process. updater_host() decides whether
 * installing is refused, targets another file or replaces this program.
 */
#include "self_update/updater.hpp"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "model/json.hpp"
#include "model/semver.hpp"
#include "model/text.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/http.hpp"
#include "self_update/minisign.hpp"
#include "self_update/service_client.hpp"
#include "self_update/updater_host.hpp"

extern char** environ;

namespace velkin::self_update {

namespace fs = std::filesystem;
namespace http = platform::http;
namespace pfs = platform::fs;

namespace {

// pos moves past the inserted text, so a replacement that contains from is not rescanned.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

std::optional<model::SemVer> parse_version(std::string_view v) {
    // A leading 'v' or 'V' is accepted, so "v1.4.0" and "1.4.0" parse alike.
    if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
    return model::SemVer::parse(v);
}

std::string status_text(int status) {
    auto reason = http::reason_phrase(status);
    return std::to_string(status) + " " + std::string(reason ? *reason : "<unknown status code>");
}

constexpr const char* kReplaceAdvice =
    " This copy of Velkin cannot update itself in place; install the new version the same way this one was "
    "installed (for example with your package manager), or download it from the release page.";

fs::path running_program() {
    // When APPIMAGE is set, its path is the file to replace, ahead of the current executable.
    if (auto appimage = platform::env_var("APPIMAGE")) return *appimage;
    return platform::current_executable();
}

// Starts the new program detached from us; the caller then ends the process.
void start_program(const fs::path& program) {
    std::string path = program.string();
    // argv holds only the program path; environ passes this process's environment on.
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
}

}  // namespace

// Both the literal and the percent-escaped placeholders are replaced, and values are form-encoded,
// e.g. version "1.2 beta" becomes "1.2+beta".
std::string fill_endpoint(const UpdaterSettings& s) {
    std::string url = s.endpoint;
    for (auto [name, value] : {std::pair<std::string_view, const std::string*>{"target", &s.target},
                               {"arch", &s.arch},
                               {"bundle_type", &s.bundle_type},
                               {"current_version", &s.current_version}}) {
        std::string encoded = form_urlencode(*value);
        replace_all(url, "{{" + std::string(name) + "}}", encoded);
        replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", encoded);
    }
    return url;
}

Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings) {
    std::string url = fill_endpoint(settings);
    if (!http::is_secure_or_loopback(url))
        return AppError::message("The update endpoint must use https: " + url);
    http::Request req;
    req.url = url;
    req.https_only = true;
    req.headers = {{"Accept", "application/json"}};
    req.total_timeout = std::chrono::seconds(60);
    // The reply body is capped at 1 MiB and the exchange at 60 seconds; 204 below means no update.
    auto got = http::fetch(std::move(req), 1024 * 1024);
    if (!got) return AppError::message("Could not check for updates: " + format_app_error(got.error()));
    int status = got->head.status;
    if (status == 204) return std::optional<PendingUpdate>();
    if (status != 200)
        return AppError::message("The update endpoint answered with status " + status_text(status) + ".");

    json::Value reply;
    try {
        reply = json::Value::parse(got->body);
    } catch (const std::exception&) {
        return AppError::message("The update endpoint's reply is not valid JSON.");
    }
    // A non-object reply, a missing key or a non-string value all give nullopt, which ends in the
    // "lacks" error.
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        if (!reply.is_object() || !reply.contains(key) || !reply[key].is_string()) return std::nullopt;
        return reply[key].get<std::string>();
    };
    auto version = text_of("version");
    auto download = text_of("url");
    auto signature = text_of("signature");
    if (!version || !download || !signature)
        return AppError::message("The update endpoint's reply lacks its version, url or signature.");

    auto offered = parse_version(*version);
    // An unparsable running version also gives no update. E.g. current "1.4.0" and offered
    // "v1.4.0" compare equal, so the result is an empty optional.
    auto current = parse_version(settings.current_version);
    if (!offered)
        return AppError::message("The update endpoint offered an invalid version: " + text::escape_controls(*version));
    // Never an older or the same build: a signed old release must not be replayed.
    if (!current || model::semver_precedence(*offered, *current) <= 0) return std::optional<PendingUpdate>();

    PendingUpdate u;
    u.version = *version;
    u.download_url = *download;
    u.signature = *signature;
    u.target = settings.target;
    return std::optional<PendingUpdate>(std::move(u));
}

Result<void> verify_package(const std::string& public_key, const std::string& signature, const std::string& version,
                            const std::vector<std::uint8_t>& bytes) {
    // Key decoding, signature decoding, the signature check and the version check must all pass,
    // in that order.
    auto key = minisign::decode_public_key(public_key);
    if (!key) return key.error();
    auto sig = minisign::decode_signature(signature);
    if (!sig) return sig.error();
    auto ok = minisign::verify(*key, *sig, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!ok) return ok.error();
    // The signed trusted comment must name this very version.
    std::string wanted = "version:" + version;
    std::string_view comment = sig->trusted_comment;
    // The comment is split on spaces and tabs, and one token must equal "version:<version>"
    // exactly. E.g. "timestamp:1 version:1.5.0" passes for "1.5.0" but not for "1.5".
    while (!comment.empty()) {
        auto sp = comment.find_first_of(" \t");
        if (comment.substr(0, sp) == wanted) return {};
        if (sp == std::string_view::npos) break;
        comment.remove_prefix(sp + 1);
    }
    return AppError::message("The update signature is not for version " + text::escape_controls(version) + ".");
}

Result<std::vector<std::uint8_t>> download_update(const UpdaterSettings& settings, const PendingUpdate& update,
                                                  const ChunkCallback& on_chunk,
                                                  const std::function<void()>& on_finish) {
    // The download address comes from the endpoint's reply, so it is checked on its own.
    if (!http::is_secure_or_loopback(update.download_url))
        return AppError::message("The update download address must use https: " +
                                 text::escape_controls(update.download_url));
    http::Request req;
    req.url = update.download_url;
    req.https_only = true;
    req.headers = {{"Accept", "application/octet-stream"}};
    auto t = http::open(std::move(req));
    if (!t) return AppError::message("Could not download the update: " + format_app_error(t.error()));
    const auto& head = (*t)->response();
    if (head.status < 200 || head.status > 299)
        return AppError::message("Could not download the update: the server answered with status " +
                                 status_text(head.status) + ".");
    const std::string too_large = "The update package is larger than " +
                                  std::to_string(kMaxPackageBytes / (1024 * 1024)) + " MiB; it was not downloaded.";
    // A declared length over the limit is refused before any body is read.
    if (head.content_length && *head.content_length > kMaxPackageBytes) return AppError::message(too_large);

    std::vector<std::uint8_t> bytes;
    if (head.content_length) bytes.reserve(*head.content_length);
    // The stall rule: each window must bring at least its share of bytes.
    using Clock = std::chrono::steady_clock;
    // The window is at least 1 ms, and window_need scales kStallBytesPerSecond to it; e.g. at a
    // rate of 1000 bytes per second, a 5 s window needs 5000 bytes.
    const auto window = std::max(settings.stall_window, std::chrono::milliseconds(1));
    const auto window_need = static_cast<std::uint64_t>(
        static_cast<double>(kStallBytesPerSecond) * std::chrono::duration<double>(window).count());
    auto window_start = Clock::now();
    std::uint64_t window_bytes = 0;
    auto stall_error = [] {
        return AppError::message("Could not download the update: " +
                                 format_app_error(AppError::network(std::string(kDownloadStalled))));
    };
    // Before the window runs out it never reports a stall. Afterwards it either stalls on too few
    // bytes or starts a fresh window with a zero count.
    auto stalled = [&] {
        if (Clock::now() - window_start < window) return false;
        if (window_bytes < window_need) return true;
        window_start = Clock::now();
        window_bytes = 0;
        return false;
    };
    for (;;) {
        (*t)->set_deadline(window_start + window);
        auto piece = (*t)->read();
        if (!piece) {
            // An error before the window ended is a transport failure; after it, it is the
            // deadline having fired.
            if (Clock::now() - window_start < window)
                return AppError::message("Could not download the update: " + format_app_error(piece.error()));
            if (stalled()) return stall_error();
            continue;  // the window ended while waiting, with enough bytes; the next one starts
        }
        // An empty piece marks the end of the body.
        if (piece->empty()) break;
        // The limit is checked before appending, so bytes never exceed kMaxPackageBytes.
        if (bytes.size() + piece->size() > kMaxPackageBytes) return AppError::message(too_large);
        // Without a length, growth stops at the limit plus one piece, never doubling past it.
        if (bytes.size() + piece->size() > bytes.capacity())
            bytes.reserve(std::min<std::uint64_t>(std::max(bytes.size() + piece->size(), 2 * bytes.capacity()),
                                                  kMaxPackageBytes + http::kChunkSize));
        bytes.insert(bytes.end(), piece->begin(), piece->end());
        if (on_chunk) on_chunk(piece->size(), head.content_length);
        window_bytes += piece->size();
        if (stalled()) return stall_error();
    }
    // With a declared length, a body of any other size is refused before verification.
    if (head.content_length && bytes.size() != *head.content_length)
        return AppError::message("The update package is incomplete: " + std::to_string(bytes.size()) + " of " +
                                 std::to_string(*head.content_length) + " bytes arrived.");
    // on_finish runs before verification, so progress reaches its end even when verification then
    // fails.
    if (on_finish) on_finish();
    auto verified = verify_package(settings.public_key, update.signature, update.version, bytes);
    if (!verified) return verified.error();
    return bytes;
}

// The new bytes go to a unique hidden file beside the target, which is made executable, synced,
// closed and only then renamed over the target. Any failure before the rename leaves the target as
// it was and discards the temporary file.
Result<void> replace_program_file(const fs::path& target_in, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    // Resolving links first replaces the file a link points to rather than the link; if resolution
    // fails, the path is used as given.
    fs::path target = fs::weakly_canonical(target_in, ec);
    if (ec) target = target_in;
    auto fail = [&](int err) {
        return AppError::message("Could not replace " + platform::shown_path(target) + ": " + os_error_text(err) + "." +
                                 kReplaceAdvice);
    };
    // The OS error number of a failure from the file-system layer.
    auto fail_with = [&](const AppError& e) { return fail(e.os_error() != 0 ? e.os_error() : EIO); };
    // Following links, the target must exist and be a regular file; any other type is refused with
    // EISDIR's text.
    auto info = pfs::entry_info_or_error(target, /*follow_link=*/true);
    if (!info) return fail_with(info.error());
    if (info->type != pfs::EntryType::File) return fail(EISDIR);

    auto out = pfs::OutputFile::create_unique(target.parent_path() / ("." + target.filename().string() + ".update-"));
    if (!out) return fail_with(out.error());
    auto abandon = [&](const AppError& e) {
        out->discard();
        return fail_with(e);
    };
    if (auto w = out->write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); !w)
        return abandon(w.error());
    if (auto m = out->set_mode(0755); !m) return abandon(m.error());
    if (auto synced = out->sync(); !synced) return abandon(synced.error());
    if (auto closed = out->close(); !closed) return abandon(closed.error());

    // "<target>.previous" keeps the old build, as a hard link when possible and otherwise a copy.
    // Any old one is removed first so the link can be made.
    fs::path previous = target;
    previous += ".previous";
    (void)pfs::remove_file(previous);
    if (!pfs::hard_link(target, previous)) {
        if (auto copied = pfs::copy_file(target, previous); !copied) return abandon(copied.error());
    }
    if (auto renamed = pfs::rename_file(out->path(), target); !renamed) return abandon(renamed.error());
    (void)pfs::sync_directory(target.parent_path());
    return {};
}

// Paths under /usr (but not /usr/local), /bin, /sbin or anything starting "/lib" count as
// package-manager installs, e.g. "/usr/bin/app" is refused while "/usr/local/bin/app" and
// "/opt/app" pass.
Result<void> check_self_replaceable(const fs::path& program) {
    std::string p = program.lexically_normal().string();
    auto under = [&](std::string_view root) { return p.rfind(root, 0) == 0; };
    if ((under("/usr/") && !under("/usr/local/")) || under("/bin/") || under("/sbin/") || under("/lib"))
        return AppError::message("Velkin at " + text::escape_controls(p) +
                                 " was installed by the system's package manager and cannot update itself. Update "
                                 "it with the package manager instead.");
    return {};
}

Result<void> install_update(const PendingUpdate&, const std::vector<std::uint8_t>& bytes) {
    // updater_host() chooses one of three outcomes: refusal, replacing a named file with no
    // restart, or replacing the running program and restarting it.
    UpdaterHost host = updater_host();
    if (host.install_refused)
        return AppError::message(
            "This tool has no program file to update: set VELKIN_UPDATE_TARGET to a copy of the program to install "
            "over.");
    if (host.install_file) return replace_program_file(*host.install_file, bytes);

    fs::path self = running_program();
    if (self.empty()) return AppError::message("Could not find the running program's file to update.");
    std::error_code ec;
    if (auto real = fs::weakly_canonical(self, ec); !ec) self = real;
    if (auto owned = check_self_replaceable(self); !owned) return owned;
    auto replaced = replace_program_file(self, bytes);
    if (!replaced) return replaced;
    // before_restart runs after the file is replaced and before the new process starts. Output is
    // then flushed, and _exit ends this process without destructors or atexit handlers, so this
    // path never returns.
    if (host.before_restart) host.before_restart();
    start_program(self);
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace velkin::self_update
