#pragma once
// One running copy per user. On the session bus this is GtkApplication's
// unique instance; the local lock and socket (instance_claim.hpp) are held
// as well, so copies started with and without a bus still find each other.

#include <filesystem>
#include <functional>
#include <optional>

namespace velkin::shell {

enum class InstanceRole {
    Primary,      // this copy runs
    Secondary,    // the running copy was asked to come forward
    Unreachable,  // a running copy holds the claim but did not answer
};

// Claims the one running copy. As the primary, `on_activate` runs on the
// main loop each time a later start asks for the window. As a secondary the
// running copy has been asked to bring its window forward; the caller ends.
// `local_folder` holds the lock and socket (nullopt: no local claim).
// Needs GTK initialised. A claim that cannot be made is printed on standard
// error and the program runs on as the primary.
InstanceRole claim_single_instance(const std::optional<std::filesystem::path>& local_folder,
                                   std::function<void()> on_activate);

// Gives up the claim (the bus name, the lock and the socket) so a new copy
// can start while this one is still running; the program's own update calls
// it before it starts the new file. Later starts are not answered any more.
void release_single_instance_claim();

}  // namespace velkin::shell
