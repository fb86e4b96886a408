// Installs an already extracted package folder the way the archive install
// flow does after extraction, against the OBS folder of the stored settings:
//   velkin-invoke --install-folder PLUGIN-ID FOLDER [--overwrite]
// Each "install-progress" event is one JSON line on standard error; the
// result is printed on standard output. An error prints its text, exit 1.

#include "install_folder.hpp"

#include <cstdio>
#include <string>

#include "core/registries.hpp"
#include "installs/apply/extracted_install.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/run_locks.hpp"
#include "model/json.hpp"
#include "model/record.hpp"
#include "output.hpp"
#include "package_folder.hpp"
#include "stderr_events.hpp"

namespace velkin::invoke {

int run_install_folder(int argc, char** argv) {
    const bool overwrite = argc == 5 && std::string(argv[4]) == "--overwrite";
    if (argc != 4 && !overwrite) {
        std::fputs("usage: velkin-invoke --install-folder PLUGIN-ID FOLDER [--overwrite]\n", stderr);
        return 2;
    }
    auto loaded = load_entry_and_folder(argv[2], argv[3]);
    if (const int* failed = std::get_if<int>(&loaded)) return *failed;
    const auto& [entry, folder] = std::get<EntryAndFolder>(loaded);

    AppContext app;
    app.events = std::make_shared<StderrEvents>();
    // Refused as the install command refuses a run of an id that another process is installing.
    const auto run_lock = installs::PluginRunLock::for_install(app, entry.id);
    if (run_lock.refused()) {
        print_json(stdout, model::to_compact(installs::install_in_progress_result(entry.name)));
        return 1;
    }
    installs::recover_interrupted_installs(app, entry.id);
    auto flag = app.runs().register_install(entry.id);
    auto result = installs::install_extracted_package(app, entry, folder, overwrite, std::nullopt, flag);
    app.runs().unregister(entry.id, flag);
    if (!result) {
        print_text(stdout, format_app_error(result.error()));
        return 1;
    }
    print_json(stdout, model::to_compact(result.value()));
    return 0;
}

}  // namespace velkin::invoke
