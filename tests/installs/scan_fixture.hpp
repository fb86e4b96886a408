#pragma once
// What the scan's tests share: catalogue entries of a plugin and of a
// script, and whether a name claims a file.

#include <string>
#include <string_view>

#include "installs/records/external_scan.hpp"

namespace velkin::installs::scan_fixture {

// Whether `token` is one of the names that claim the file.
inline bool claims(const ScanCandidate& c, std::string_view token) {
    bool found = false;
    for_each_claim_name(c, [&](std::string_view name) { found = found || name == token; });
    return found;
}

inline model::PluginCatalogEntry entry(const std::string& id, const std::string& module) {
    model::PluginCatalogEntry e;
    e.id = id;
    e.name = id;
    e.moduleName = module;
    e.version = "2.0.0";
    e.category = "Effects";
    return e;
}

inline model::PluginCatalogEntry script_entry(const std::string& id, const std::string& name) {
    model::PluginCatalogEntry e = entry(id, "");
    e.name = name;
    e.category = "Scripts";
    return e;
}

}  // namespace velkin::installs::scan_fixture
