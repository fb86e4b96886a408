/*
 * Recognises an extracted package by its folder shape and turns that shape into copy entries.
 * detect_archive_layout tries four searches in a fixed order and takes the first that finds
 * something: a folder named exactly like the module that holds bin or data; the only folder
 * anywhere that holds bin; a breadth-first search for obs-plugins, data or bin side by side; and
 * lastly any .exe. layout_to_copy_entries maps each variant to whole-folder copies under target.
 * decide_package_kind places this search between the theme check and the file-by-file plan.
 */
#include "installs/package/layouts.hpp"

#include <deque>
#include <variant>

#include "installs/package/inspect.hpp"
#include "installs/package/walk.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

// The layout search looks at most 4 levels below the extraction folder.
constexpr int kLayoutDepth = 4;
// Folders at queued depth 0 to 2 enqueue their children, so folders down to depth 3 are listed,
// and the folders found in them lie at depth 4, as with kLayoutDepth.
constexpr int kObsFoldersMaxQueuedDepth = 2;

// One call operator per layout type, for std::visit: a layout type without
// its own overload does not compile.
template <class... F>
struct PerLayout : F... {
    using F::operator()...;
};
// Spelled out: clang before 17 deduces no aggregate's arguments on its own.
template <class... F>
PerLayout(F...) -> PerLayout<F...>;

// The extraction folder itself (depth 0), then the walk below it, a folder before its contents.
void walk_with_root(const stdfs::path& root, const std::function<bool(const stdfs::path&, fs::EntryType)>& visit) {
    // The root is passed with its own entry type; when the visitor answers false for it, the walk
    // below never starts.
    if (!visit(root, fs::entry_type(root))) return;
    walk_package(root, kLayoutDepth, [&](const PackageEntry& e) { return visit(e.path, e.type); });
}

// Names are compared as display text, with exact case.
std::string name_of(const stdfs::path& p) { return display_text(p.filename()); }

// A folder that carries OBS's own "obs-plugins" folder, beside its "data" or
// inside it, is the top of an OBS-folders package named like the module, not
// the module's folder: taken as one, its binaries would never be copied.
bool holds_obs_folders(const stdfs::path& folder) {
    return follows_to_directory(folder / "obs-plugins") || follows_to_directory(folder / "data" / "obs-plugins");
}

// The walk stops at the first folder that qualifies, in walk order. A folder that holds OBS
// folders is passed over, but the walk still goes into it.
std::optional<ArchiveLayout> find_module_folder(const stdfs::path& extracted, const std::string& module_name) {
    std::optional<ArchiveLayout> found;
    walk_with_root(extracted, [&](const stdfs::path& p, fs::EntryType type) {
        if (type != fs::EntryType::Directory || name_of(p) != module_name) return true;
        if (holds_obs_folders(p)) return true;
        if (path_exists(p / "bin") || path_exists(p / "data")) {
            found = ModuleFolderLayout{p};
            return false;
        }
        return true;
    });
    return found;
}

// Every qualifying folder is collected. Two of them, such as two plugins that each carry bin,
// count as ambiguous and give nothing.
std::optional<ArchiveLayout> find_single_layout_folder(const stdfs::path& extracted) {
    std::vector<stdfs::path> folders;
    walk_with_root(extracted, [&](const stdfs::path& p, fs::EntryType) {
        if (is_plugin_layout_folder(p)) folders.push_back(p);
        return true;
    });
    if (folders.size() == 1) return ModuleFolderLayout{folders.front()};
    return std::nullopt;
}

// Breadth-first, so the shallowest folder that holds any of the three names wins; at equal depth,
// list_folder's order decides.
std::optional<ArchiveLayout> find_obs_folders(const stdfs::path& extracted) {
    std::deque<std::pair<stdfs::path, int>> queue{{extracted, 0}};
    while (!queue.empty()) {
        auto [folder, depth] = queue.front();
        queue.pop_front();
        ObsFoldersLayout named;
        std::vector<stdfs::path> subfolders;
        for (const auto& e : list_folder(folder)) {
            if (!follows_to_directory(e.path)) continue;
            subfolders.push_back(e.path);
            const std::string& name = e.relative;
            if (name == "obs-plugins")
                named.obsPluginsFolder = e.path;
            else if (name == "data")
                named.dataFolder = e.path;
            else if (name == "bin")
                named.binFolder = e.path;
        }
        // One of the three names is enough, and only the names found are set in the layout.
        if (named.obsPluginsFolder || named.dataFolder || named.binFolder) return named;
        if (depth > kObsFoldersMaxQueuedDepth) continue;
        for (auto& sub : subfolders) {
            const std::string name = sub.filename().native();
            // Children are skipped by exact name here, so "Docs" or "DOCS" is still queued.
            if (name.starts_with('.') || name == "docs" || name == "__MACOSX") continue;
            queue.emplace_back(std::move(sub), depth + 1);
        }
    }
    return std::nullopt;
}

// The search runs from the content root, so a lone top folder becomes the standalone root. Links
// and folders are passed over, and the first .exe ends the walk.
std::optional<ArchiveLayout> find_standalone_package(const stdfs::path& extracted) {
    const stdfs::path root = find_package_content_root(extracted);
    bool found = false;
    walk_with_root(root, [&](const stdfs::path& p, fs::EntryType type) {
        if (type == fs::EntryType::Directory || type == fs::EntryType::Link) return true;
        // Exact comparison: an upper-case ".EXE" does not count here.
        if (file_extension(p.filename().native()) == "exe") {
            found = true;
            return false;
        }
        return true;
    });
    if (found) return StandalonePackageLayout{root};
    return std::nullopt;
}

}  // namespace

const char* layout_name(const ArchiveLayout& layout) {
    return std::visit(PerLayout{
                          [](const ModuleFolderLayout&) { return "module-folder"; },
                          [](const ObsFoldersLayout&) { return "obs-folders"; },
                          [](const StandalonePackageLayout&) { return "standalone-package"; },
                      },
                      layout);
}

// entry_type must be Directory, so a link to a folder is refused. The name test keeps
// "obs-plugins", "data" and "bin" from being taken as a module folder.
bool is_plugin_layout_folder(const stdfs::path& folder) {
    if (fs::entry_type(folder) != fs::EntryType::Directory) return false;
    if (!path_exists(folder / "bin")) return false;
    const std::string name = name_of(folder);
    return name != "obs-plugins" && name != "data" && name != "bin";
}

// The order decides overlaps: a folder named like the module beats the single-layout test, and a
// package with both an .exe and a plugin folder comes out as a layout, not standalone.
std::optional<ArchiveLayout> detect_archive_layout(const stdfs::path& extracted, const model::PluginCatalogEntry& entry) {
    if (auto l = find_module_folder(extracted, entry.moduleName)) return l;
    if (auto l = find_single_layout_folder(extracted)) return l;
    if (auto l = find_obs_folders(extracted)) return l;
    return find_standalone_package(extracted);
}

// Links are followed, so a link to a folder is listed.
std::vector<stdfs::path> list_subfolders(const stdfs::path& folder) {
    std::vector<stdfs::path> out;
    for (const auto& e : list_folder(folder))
        if (follows_to_directory(e.path)) out.push_back(e.path);
    return out;
}

Result<std::vector<InstallCopyEntry>> layout_to_copy_entries(const ArchiveLayout& layout,
                                                             const model::PluginCatalogEntry& entry,
                                                             const stdfs::path& target) {
    // Every plugin copy lands under target/moduleName.
    const stdfs::path m = target / entry.moduleName;
    std::vector<InstallCopyEntry> out;
    auto added = std::visit(
        PerLayout{
            [&](const ModuleFolderLayout& mf) -> Result<void> {
                if (path_exists(mf.moduleFolder / "bin")) out.push_back({mf.moduleFolder / "bin", m / "bin"});
                if (path_exists(mf.moduleFolder / "data")) out.push_back({mf.moduleFolder / "data", m / "data"});
                return {};
            },
            [&](const ObsFoldersLayout& of) -> Result<void> {
                // When both obs-plugins and bin are present, only obs-plugins is copied; either
                // one becomes the module's bin.
                if (of.obsPluginsFolder)
                    out.push_back({*of.obsPluginsFolder, m / "bin"});
                else if (of.binFolder)
                    out.push_back({*of.binFolder, m / "bin"});
                if (of.dataFolder) {
                    const stdfs::path& data = *of.dataFolder;
                    stdfs::path source = data;
                    // The data source is picked in this order: data/obs-plugins/<module>, then
                    // data/<module>, then the only subfolder of data, then data itself. Example: a
                    // data folder with just "locale" and some loose files copies only locale's
                    // contents into m/data.
                    if (path_exists(data / "obs-plugins" / entry.moduleName)) {
                        source = data / "obs-plugins" / entry.moduleName;
                    } else if (path_exists(data / entry.moduleName)) {
                        source = data / entry.moduleName;
                    } else if (auto subs = list_subfolders(data); subs.size() == 1) {
                        source = subs.front();
                    }
                    out.push_back({source, m / "data"});
                }
                return {};
            },
            [&](const StandalonePackageLayout& sp) -> Result<void> {
                // A .app bundle is copied as a folder under target under its own name; any other
                // root has its contents copied straight into target.
                if (file_extension(sp.contentRoot.filename().native()) == "app") {
                    if (sp.contentRoot.filename().empty())
                        return AppError::message("A standalone app bundle was missing a file name.");
                    out.push_back({sp.contentRoot, target / sp.contentRoot.filename()});
                } else {
                    out.push_back({sp.contentRoot, target});
                }
                return {};
            },
        },
        layout);
    // An error returned by a visitor, such as the bundle's missing name, is passed back unchanged.
    if (!added) return added.error();
    if (out.empty()) return AppError::message(entry.name + " did not contain any installable files after inspection.");
    return out;
}

Result<PackageKindDecision> decide_package_kind(const stdfs::path& extracted, const model::PluginCatalogEntry& entry,
                                                const std::function<bool()>& canceled) {
    PackageKindDecision d;
    if (is_theme_entry(entry)) {
        d.kind = PackageKind::Theme;
        d.plan = build_theme_install_plan(extracted, entry);
        return d;
    }
    if (auto layout = detect_archive_layout(extracted, entry)) {
        // A standalone layout gets its own kind so the caller can install it as a tool rather than
        // as a plugin.
        d.kind = std::holds_alternative<StandalonePackageLayout>(*layout) ? PackageKind::Standalone : PackageKind::Layout;
        d.layout = std::move(layout);
        return d;
    }
    // Only the file-by-file plan path checks cancellation; the theme and layout branches return
    // without asking.
    if (canceled && canceled()) return AppError::canceled(kInspectionCanceled);
    d.kind = PackageKind::PluginPlan;
    d.plan = build_plugin_install_plan(extracted, entry);
    return d;
}

}  // namespace velkin::installs
