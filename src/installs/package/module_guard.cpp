/*
 * Finds packages whose Windows module the chosen copy entries would leave behind.
 * package_holds_module looks for a .dll that the ignore rule keeps, within the inspection's depth.
 * entries_place_module checks whether any copy entry is a .dll or holds one at any depth. Only
 * when a module is held but none is placed does review_if_module_left_out run the full inspection
 * and return its review plan.
 */
#include "installs/package/module_guard.hpp"

#include <functional>

#include "installs/package/inspect.hpp"
#include "installs/package/walk.hpp"
#include "model/text.hpp"

namespace velkin::installs {

namespace {

// The inspection's own depth: a module it would not see does not count.
constexpr int kPackageDepth = 8;
// Copy entries name whole folders, placed at any depth.
constexpr int kUnlimitedDepth = 1 << 20;

// The extension is lower-cased first, so "Plugin.DLL" counts.
bool is_module_name(std::string_view file_name) { return text::ascii_lower(file_extension(file_name)) == "dll"; }

// A file below `root` that `wanted` accepts; the walk stops at the first.
bool any_file(const stdfs::path& root, int max_depth, const std::function<bool(std::string_view)>& wanted) {
    bool found = false;
    walk_package_names(root, max_depth, [&](std::string_view relative, platform::fs::EntryType type) {
        // found is overwritten at every entry, but the walk stops as soon as it becomes true, so
        // it ends true only after a match.
        found = type == platform::fs::EntryType::File && wanted(relative);
        return !found;
    });
    return found;
}

bool package_holds_module(const stdfs::path& content_root) {
    return any_file(content_root, kPackageDepth, [](std::string_view relative) {
        return is_module_name(last_component(relative)) && !is_ignored_package_path(relative);
    });
}

bool entries_place_module(const std::vector<InstallCopyEntry>& entries) {
    for (const auto& e : entries) {
        if (copies_as_file(e.source)) {
            if (is_module_name(e.source.filename().native())) return true;
            continue;
        }
        // Inside copied folders the ignore rule does not apply, so a .dll under a docs folder
        // still counts as placed.
        if (any_file(e.source, kUnlimitedDepth,
                     [](std::string_view relative) { return is_module_name(last_component(relative)); }))
            return true;
    }
    return false;
}

}  // namespace

std::optional<ArchiveInstallPlan> review_if_module_left_out(const std::filesystem::path& extracted,
                                                            const model::PluginCatalogEntry& entry,
                                                            const std::vector<InstallCopyEntry>& entries) {
    const stdfs::path root = find_package_content_root(extracted);
    // The two walks come first; the inspection runs only when the module really is left out.
    if (!package_holds_module(root) || entries_place_module(entries)) return std::nullopt;
    const auto inspection = inspect_package(root, entry);
    return build_plugin_review_plan(entry, inspection.pluginBinaries, inspection.supportFiles,
                                    inspection.companionExecutables);
}

}  // namespace velkin::installs
