#pragma once
// What the running program lets its in-app updater trust and replace. The
// window program keeps the defaults: the built-in key, replacing its own
// file and starting it. Only the developer tools that never ship set another
// host (see tools/common), so the window cannot be made to trust another key.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velkin::self_update {

struct UpdaterHost {
    // The trusted minisign public key file, base64-encoded; blank disables updates.
    std::string public_key{};
    // When set, the install replaces this file and does not start it; when
    // not set, the install replaces the running program and restarts.
    std::optional<std::filesystem::path> install_file{};
    // A developer tool without VELKIN_UPDATE_TARGET: it has nothing to replace.
    bool install_refused = false;
    // Runs just before the new program is started (gives up the one-running-copy claim).
    std::function<void()> before_restart{};
    // A download under 1 KiB/s for this long fails; tests shorten it.
    std::chrono::milliseconds download_stall_window{30000};
};

// The built-in key, the running program as the install target.
UpdaterHost default_updater_host();

void set_updater_host(UpdaterHost host);
UpdaterHost updater_host();

}  // namespace velkin::self_update
