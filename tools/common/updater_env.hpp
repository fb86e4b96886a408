#pragma once
// For the developer tools only (velkin-invoke and the test bridge, never
// shipped): VELKIN_UPDATE_PUBKEY names another trusted update key (the public
// key file, base64-encoded) and VELKIN_UPDATE_TARGET the file an update is
// installed over, which is then not started. Without a target the install is
// refused: a tool never replaces itself.

#include <cstdlib>
#include <string>

#include "model/text.hpp"
#include "self_update/updater_host.hpp"

namespace velkin::tools {

inline void apply_developer_updater_env() {
    auto host = self_update::default_updater_host();
    if (const char* key = std::getenv("VELKIN_UPDATE_PUBKEY"); key && !text::is_blank(key))
        host.public_key = std::string(text::trim(key));
    if (const char* target = std::getenv("VELKIN_UPDATE_TARGET"); target && *target)
        host.install_file = std::filesystem::path(target);
    else
        host.install_refused = true;
    self_update::set_updater_host(std::move(host));
}

}  // namespace velkin::tools
