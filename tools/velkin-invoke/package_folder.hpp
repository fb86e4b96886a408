#pragma once
// What --plan and --install-folder both take: a catalogue entry by its id and
// an extracted package folder.

#include <filesystem>
#include <variant>

#include "catalog/records.hpp"

namespace velkin::invoke {

struct EntryAndFolder {
    model::PluginCatalogEntry entry;
    std::filesystem::path folder;  // absolute and normal
};

// The entry and the folder, or, once the reason is printed on standard
// output, the exit code.
std::variant<EntryAndFolder, int> load_entry_and_folder(const char* plugin_id, const char* folder);

}  // namespace velkin::invoke
