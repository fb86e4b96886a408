#pragma once
// The built-in catalogue: two JSON texts compiled into the program, parsed
// anew on every load so no stale copy is ever kept.

#include <optional>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "model/error.hpp"

namespace velkin::catalog {

using model::PluginCatalogEntry;

std::string_view curated_text();
std::string_view imported_text();

// Lets go of the memory pages the two texts occupy in this process once a
// load has read them: about 2.4 MB otherwise kept mapped for the life of the
// window. The texts are read-only file pages, so a later read maps them
// again from the file (or the page cache) with the same bytes; safe while
// another thread reads them.
void release_text_pages();

// Curated entries first, then imported ones, each in text order. One bad
// entry fails the whole load with the JSON error.
Result<std::vector<PluginCatalogEntry>> load_plugin_catalog();
Result<std::vector<PluginCatalogEntry>> load_plugin_catalog_from(std::string_view curated, std::string_view imported);

// The built-in entry with this id, as find_plugin() over load_plugin_catalog()
// finds it, read without keeping the others: for a one-off lookup.
Result<std::optional<PluginCatalogEntry>> load_plugin_entry(std::string_view id);

// The first entry whose id equals `id` byte for byte, or nullptr.
const PluginCatalogEntry* find_plugin(const std::vector<PluginCatalogEntry>& catalog, std::string_view id);

}  // namespace velkin::catalog
