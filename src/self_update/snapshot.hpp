#pragma once
// The cached self-update state: the snapshot shown to the user and the rules
// that build it, and reading and dropping the cache. Nothing
// here is written to disk; every process starts with an empty registry.

#include <optional>
#include <string>

#include "core/app.hpp"
#include "model/update_records.hpp"

namespace velkin::self_update {

// The snapshot of an update-service reply: its status ("no-update" when
// absent; "failed" in place of "ambiguous", "source-only" and
// "no-installable-asset"), its message or the status's default message, the
// running version, the channel the service answered for, the rest as given.
model::AppUpdateSnapshot snapshot_from_metadata(const AppContext& app, model::UpdateMetadataResponse reply);

// Status "disabled" with the given reason; every optional field absent.
model::AppUpdateSnapshot disabled_update_snapshot(const AppContext& app, std::string channel, std::string message);

// The default message of a status, used when the service sent none.
std::string default_update_message(std::string_view status);

// The registry's snapshot becomes a copy of `snapshot`.
void store_update_snapshot(AppContext& app, const model::AppUpdateSnapshot& snapshot);
// Drops the pending update and its downloaded bytes (the snapshot stays).
void clear_update_registry(AppContext& app);

// "get_cached_app_update_snapshot": the cached snapshot, or nullopt.
std::optional<model::AppUpdateSnapshot> get_cached_app_update_snapshot(AppContext& app);
// "clear_cached_app_update": drops the download, then the snapshot.
void clear_cached_app_update(AppContext& app);

}  // namespace velkin::self_update
