/*
 * Keeps one process-wide updater host behind a mutex; until set_updater_host stores one, each
 * updater_host call returns fresh defaults that carry the configured public key.
 */
#include "self_update/updater_host.hpp"

#include <mutex>

#include "config/app_config.hpp"

namespace velkin::self_update {

namespace {
std::mutex g_mutex;
std::optional<UpdaterHost> g_host;
}  // namespace

UpdaterHost default_updater_host() {
    UpdaterHost h;
    h.public_key = std::string(config::updater_public_key());
    return h;
}

void set_updater_host(UpdaterHost host) {
    std::lock_guard lk(g_mutex);
    g_host = std::move(host);
}

UpdaterHost updater_host() {
    std::lock_guard lk(g_mutex);
    return g_host ? *g_host : default_updater_host();
}

}  // namespace velkin::self_update
