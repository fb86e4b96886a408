/*
 * Looks up a catalogue entry by plugin id and makes the folder absolute and normal. The first
 * failure is printed on standard output and returned as exit code 1.
 */
#include "package_folder.hpp"

#include <cstdio>

#include "catalog/catalog.hpp"
#include "output.hpp"

namespace velkin::invoke {

std::variant<EntryAndFolder, int> load_entry_and_folder(const char* plugin_id, const char* folder) {
    auto found = catalog::load_plugin_entry(plugin_id);
    if (!found) {
        print_text(stdout, format_app_error(found.error()));
        return 1;
    }
    // The load can succeed yet find no entry; that case gets its own message.
    if (!found.value()) {
        print_text(stdout, std::string("no catalogue entry has the id ") + plugin_id);
        return 1;
    }
    std::error_code ec;
    auto path = std::filesystem::absolute(folder, ec).lexically_normal();
    // An error from absolute or from is_directory reads the same as a path that is no folder.
    if (ec || !std::filesystem::is_directory(path, ec)) {
        print_text(stdout, std::string(folder) + " is not a folder");
        return 1;
    }
    return EntryAndFolder{std::move(*found.value()), std::move(path)};
}

}  // namespace velkin::invoke
