#pragma once
// "install_plugin": the command task (cancel flag, worker, reply) and the
// driver behind it, which finds the entry, picks the route and the package,
// downloads it and hands it to the flow that installs it.

#include <functional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "installs/apply/run_locks.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin {
class Dispatcher;
}

namespace velkin::installs {

Result<model::InstallPluginResponse> run_plugin_install(AppContext& app, const model::InstallRequest& request,
                                                        const CancelFlag& cancel);

// The command body: registers the flag (or refuses a second run of the same
// id), runs the driver on a blocking worker, unregisters, forms the reply.
Result<model::InstallPluginResponse> install_plugin_command(AppContext& app, const model::InstallRequest& request);

// The body of "get_github_release_info": nullopt for an entry without a
// GitHub repository; the error text rejects the command.
Result<std::optional<model::GitHubReleaseInfo>> load_github_release_info(const std::string& plugin_id);

// Where the catalogue comes from (the built-in one unless a test says otherwise).
using CatalogSource = std::function<Result<std::vector<model::PluginCatalogEntry>>()>;
void set_catalog_source(CatalogSource source);


}  // namespace velkin::installs
