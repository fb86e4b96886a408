/*
 * Turns an extracted plugin package into an install plan. build_plugin_install_plan inspects the
 * package's content root, then picks a managed-plugin, managed-tool or review-only plan: first by
 * the catalog entry's install strategy, then by which kinds of candidate files were found. The
 * managed planners map each candidate to a destination relative to the root of its kind. They turn
 * the resulting files into review items through plan_files_to_review_items, so the review lists
 * exactly what will be copied. Review-only plans carry no files, only display items and a summary
 * chosen from the mix of candidates.
 */
#include "installs/package/plan.hpp"

#include <algorithm>
#include <set>

#include "installs/package/walk.hpp"
#include "model/text.hpp"
#include "platform/folders.hpp"

namespace velkin::installs {

using platform::shown_path;

using model::InstallReviewItem;
using model::ReviewDetectedKind;

namespace {

// Limit on path components when collecting a tool payload; files nested deeper are left out of the
// plan.
constexpr int kPackageDepth = 8;
// Caps each of the three candidate lists in a review-only plan, so such a review shows at most 24
// items.
constexpr std::size_t kReviewItemsPerList = 8;

// Drops empty components (the one a trailing separator yields) and a "/" root, so "/a/b/" and
// "a/b" both give {"a", "b"}.
std::vector<std::string> components_of(const stdfs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p) {
        if (c.empty() || c == "/") continue;
        parts.push_back(c.native());
    }
    return parts;
}

// A start at or past the end yields an empty path, which callers read as "nothing left below the
// stripped folders".
stdfs::path join_from(const std::vector<std::string>& parts, std::size_t start) {
    stdfs::path out;
    for (std::size_t i = start; i < parts.size(); ++i) out /= parts[i];
    return out;
}

// Exact comparison; callers pass names already run through normalize_hint_name so they match the
// hint form.
bool contains(const std::vector<std::string>& hints, const std::string& value) {
    return std::find(hints.begin(), hints.end(), value) != hints.end();
}

// The part after the last component that is one of `markers` (ASCII case ignored).
std::optional<stdfs::path> path_after_marker_folder(const stdfs::path& relative,
                                                    std::initializer_list<std::string_view> markers) {
    // The last marker wins. Example: "Pkg/bin/64bit/x.dll" with markers {"obs-plugins", "bin"}
    // gives "64bit/x.dll". A marker that is the final component gives nullopt, because nothing
    // follows it.
    const auto parts = components_of(relative);
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto lowered = text::ascii_lower(parts[i]);
        if (std::find(markers.begin(), markers.end(), lowered) != markers.end()) last = i;
    }
    if (!last || *last + 1 >= parts.size()) return std::nullopt;
    return join_from(parts, *last + 1);
}

// Replaces each "{}" in order with the next value, which is inserted verbatim and not rescanned. A
// "{}" left after the values run out stays literal, and surplus values are ignored.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
    std::string out;
    auto it = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
            out += *it++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Review items are built from `files` before it is moved into the plan. Reversing the two steps
// would leave the review listing nothing.
ArchiveInstallPlan installing_plan(std::vector<ArchivePlanFile> files, ReviewDetectedKind kind, ArchivePlanMode mode,
                                   std::string summary, std::string next_action) {
    ArchiveInstallPlan plan;
    plan.review.detectedKind = kind;
    plan.review.summary = std::move(summary);
    plan.review.nextAction = std::move(next_action);
    plan.review.items = plan_files_to_review_items(files);
    plan.files = std::move(files);
    plan.mode = mode;
    return plan;
}

// The deepest folder holding every given file, relative to the content root.
std::vector<std::string> common_folder(const std::vector<const PackageFileCandidate*>& files) {
    std::vector<std::string> common;
    bool first = true;
    for (const auto* f : files) {
        auto parts = components_of(f->relativePath);
        if (!parts.empty()) parts.pop_back();
        if (first) {
            common = std::move(parts);
            first = false;
            continue;
        }
        std::size_t n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
        common.resize(n);
    }
    return common;
}

}  // namespace

// The empty string is returned only for a value outside the enumerators.
const char* plan_file_kind_name(ArchivePlanFileKind kind) {
    switch (kind) {
        case ArchivePlanFileKind::PluginBinary: return "plugin-binary";
        case ArchivePlanFileKind::PluginData: return "plugin-data";
        case ArchivePlanFileKind::ThemeFile: return "theme-file";
        case ArchivePlanFileKind::ToolFile: return "tool-file";
    }
    return "";
}

const char* plan_mode_name(ArchivePlanMode mode) {
    switch (mode) {
        case ArchivePlanMode::ManagedPlugin: return "managed-plugin";
        case ArchivePlanMode::ThemeInstall: return "theme-install";
        case ArchivePlanMode::ManagedTool: return "managed-tool";
        case ArchivePlanMode::ReviewOnly: return "review-only";
    }
    return "";
}

// Each label ends in "/" so that prefixing it to a destination reads as a path under that kind's
// folder.
const char* review_label(ArchivePlanFileKind kind) {
    switch (kind) {
        case ArchivePlanFileKind::PluginBinary: return "OBS plugin bin/";
        case ArchivePlanFileKind::PluginData: return "OBS plugin data/";
        case ArchivePlanFileKind::ThemeFile: return "OBS theme folder/";
        case ArchivePlanFileKind::ToolFile: return "Managed tool/";
    }
    return "";
}

// Strips at most two leading folders. The first goes when it normalizes to "obsplugins" and
// another component follows it. Then one more goes when its normalized name is among the entry's
// hints. When nothing remains, the file name alone is used.
stdfs::path path_below_module_folder(const stdfs::path& relative, const std::vector<std::string>& hints) {
    const auto parts = components_of(relative);
    std::size_t start = 0;
    if (parts.size() >= 2 && normalize_hint_name(parts[0]) == "obsplugins") start = 1;
    if (start < parts.size() && contains(hints, normalize_hint_name(parts[start]))) ++start;
    stdfs::path out = join_from(parts, start);
    if (out.empty()) return relative.filename();
    return out;
}

// Example: "MyPlugin/bin/64bit/my.dll" gives "64bit/my.dll". Without a "bin" or "obs-plugins"
// folder, only the module-folder stripping applies.
stdfs::path plugin_binary_destination(const stdfs::path& relative, const std::vector<std::string>& hints) {
    if (auto after = path_after_marker_folder(relative, {"obs-plugins", "bin"})) return *after;
    return path_below_module_folder(relative, hints);
}

// The part after the last "data" folder is stripped of module folders a second time. With
// "my-plugin" as a hint, "data/my-plugin/locale/en-US.ini" becomes "locale/en-US.ini".
stdfs::path plugin_data_destination(const stdfs::path& relative, const std::vector<std::string>& hints) {
    stdfs::path first;
    if (auto after = path_after_marker_folder(relative, {"data"}))
        first = *after;
    else
        first = path_below_module_folder(relative, hints);
    stdfs::path out = path_below_module_folder(first, hints);
    if (out.empty()) return relative.filename();
    return out;
}

// One item per file, in plan order: the shown source path, the kind's label joined with the shown
// destination, and the file's reason.
std::vector<InstallReviewItem> plan_files_to_review_items(const std::vector<ArchivePlanFile>& files) {
    std::vector<InstallReviewItem> items;
    items.reserve(files.size());
    for (const auto& f : files)
        items.push_back({shown_path(f.sourcePath), review_label(f.kind) + shown_path(f.destination), f.reason});
    return items;
}

std::optional<ArchiveInstallPlan> plan_managed_plugin_files(const model::PluginCatalogEntry& entry,
                                                            const std::vector<PackageFileCandidate>& binaries,
                                                            const std::vector<PackageFileCandidate>& support) {
    // Nullopt only when both lists are empty; binaries alone or support files alone still give a
    // plan.
    if (binaries.empty() && support.empty()) return std::nullopt;
    const auto hints = collect_name_hints(entry);
    std::set<std::string> keys;
    std::vector<ArchivePlanFile> files;
    for (const auto& b : binaries) {
        auto dest = plugin_binary_destination(b.relativePath, hints);
        // Binary destinations are deduplicated: the first candidate for a destination wins and
        // later ones are dropped. The "bin:" and "data:" prefixes keep the two kinds apart, so a
        // binary and a data file with the same relative destination both stay.
        if (!keys.insert("bin:" + display_text(dest)).second) continue;
        files.push_back({b.path, std::move(dest), b.reason, ArchivePlanFileKind::PluginBinary});
    }
    for (const auto& s : support) {
        auto dest = plugin_data_destination(s.relativePath, hints);
        if (!keys.insert("data:" + display_text(dest)).second) continue;
        files.push_back({s.path, std::move(dest), s.reason, ArchivePlanFileKind::PluginData});
    }
    // Counts the binary candidates as given, including any dropped above as duplicates.
    const std::string b = std::to_string(binaries.size());
    std::string summary =
        support.empty()
            ? fill("Detected {} likely OBS plugin binaries for {} and built an install plan from the archive contents.",
                   {b, entry.name})
            : fill("Detected {} likely OBS plugin binaries and {} resource files for {}.",
                   {b, std::to_string(support.size()), entry.name});
    return installing_plan(std::move(files), ReviewDetectedKind::ObsPlugin, ArchivePlanMode::ManagedPlugin,
                           std::move(summary),
                           "Review the proposed destinations below or continue with the official source page if "
                           "anything looks unexpected.");
}

std::optional<ArchiveInstallPlan> plan_managed_tool_files(const model::PluginCatalogEntry& entry,
                                                          const stdfs::path& content_root,
                                                          const std::vector<PackageFileCandidate>& companions,
                                                          const std::vector<PackageFileCandidate>& support) {
    // Without a companion executable there is no tool to place, so the caller falls back to other
    // rules.
    if (companions.empty()) return std::nullopt;
    std::vector<const PackageFileCandidate*> all;
    for (const auto& c : companions) all.push_back(&c);
    for (const auto& s : support) all.push_back(&s);
    // The payload folder is the deepest folder holding every companion and support file. Every
    // file under it is planned, not just the candidates, with destinations relative to that
    // folder.
    const stdfs::path payload = content_root / join_from(common_folder(all), 0);

    std::vector<ArchivePlanFile> files;
    for (const auto& f : package_files(payload, kPackageDepth)) {
        stdfs::path relative(f.relative);
        if (is_ignored_package_path(relative)) continue;
        files.push_back({f.path, std::move(relative), "Detected as part of a standalone companion app/tool payload",
                         ArchivePlanFileKind::ToolFile});
    }
    // A payload whose files are all ignored, or lie beyond the depth limit, gives no plan.
    if (files.empty()) return std::nullopt;
    return installing_plan(
        std::move(files), ReviewDetectedKind::StandaloneTool, ArchivePlanMode::ManagedTool,
        fill("Detected a standalone companion app/tool for {} and mapped its payload into the managed tools area.",
             {entry.name}),
        "Review the managed tool files below or open the official source page if you want to verify the upstream "
        "instructions first.");
}

// Destinations are computed the same way as in the managed plans, but only shown, never copied.
// Companions are shown by their path below the content root.
ArchiveInstallPlan build_plugin_review_plan(const model::PluginCatalogEntry& entry,
                                            const std::vector<PackageFileCandidate>& binaries,
                                            const std::vector<PackageFileCandidate>& support,
                                            const std::vector<PackageFileCandidate>& companions) {
    const auto hints = collect_name_hints(entry);
    ArchiveInstallPlan plan;
    auto& items = plan.review.items;
    for (std::size_t i = 0; i < binaries.size() && i < kReviewItemsPerList; ++i)
        items.push_back({shown_path(binaries[i].path),
                         "OBS plugin bin/" + shown_path(plugin_binary_destination(binaries[i].relativePath, hints)),
                         binaries[i].reason});
    for (std::size_t i = 0; i < support.size() && i < kReviewItemsPerList; ++i)
        items.push_back({shown_path(support[i].path),
                         "OBS plugin data/" + shown_path(plugin_data_destination(support[i].relativePath, hints)),
                         support[i].reason});
    for (std::size_t i = 0; i < companions.size() && i < kReviewItemsPerList; ++i)
        items.push_back({shown_path(companions[i].path), "Managed tool/" + shown_path(companions[i].relativePath),
                         companions[i].reason});

    // Mixed plugin files and executables take precedence. Otherwise support files without a usable
    // plugin layout get their own message, and any other case gets the generic one.
    if (!companions.empty() && !binaries.empty())
        plan.review.summary = fill(
            "{} includes both plugin-like files and standalone executables, so the package still needs review before "
            "the app can place files automatically.",
            {entry.name});
    else if (!support.empty())
        plan.review.summary =
            fill("{} includes support files but not enough unambiguous plugin binaries to install safely.", {entry.name});
    else
        plan.review.summary =
            fill("{} did not expose a clearly safe install layout, so the app stopped before copying anything.",
                 {entry.name});
    plan.review.nextAction =
        "Review the detected files below, then open the official source page or add plugin-specific install strategy "
        "hints if this package should install automatically.";
    plan.review.detectedKind = ReviewDetectedKind::Ambiguous;
    plan.mode = ArchivePlanMode::ReviewOnly;
    return plan;
}

ArchiveInstallPlan build_theme_review_plan(std::string summary, std::vector<InstallReviewItem> items) {
    ArchiveInstallPlan plan;
    plan.review.detectedKind = ReviewDetectedKind::Ambiguous;
    plan.review.summary = std::move(summary);
    plan.review.nextAction =
        "Review the detected theme files below, then open the official source page if the package needs manual "
        "theme install steps.";
    plan.review.items = std::move(items);
    plan.mode = ArchivePlanMode::ReviewOnly;
    return plan;
}

// Order of choice: a set strategy kind is tried first. ObsPlugin or StandaloneTool falls through
// to the shape rules when its planner gives nothing, and Hybrid always ends in review. By shape,
// only binaries without executables, or executables without binaries, get a managed plan; both or
// neither end in review.
ArchiveInstallPlan build_plugin_install_plan(const stdfs::path& extracted, const model::PluginCatalogEntry& entry) {
    const auto inspection = inspect_package(find_package_content_root(extracted), entry);
    const auto& bins = inspection.pluginBinaries;
    const auto& support = inspection.supportFiles;
    const auto& exes = inspection.companionExecutables;

    // An install strategy without a kind is treated as no strategy.
    if (entry.installStrategy && entry.installStrategy->kind) {
        switch (*entry.installStrategy->kind) {
            case model::InstallStrategyKind::ObsPlugin:
                if (auto plan = plan_managed_plugin_files(entry, bins, support)) return std::move(*plan);
                break;
            case model::InstallStrategyKind::StandaloneTool:
                if (auto plan = plan_managed_tool_files(entry, inspection.contentRoot, exes, support))
                    return std::move(*plan);
                break;
            case model::InstallStrategyKind::Hybrid: return build_plugin_review_plan(entry, bins, support, exes);
        }
    }

    if (!bins.empty() && exes.empty()) {
        if (auto plan = plan_managed_plugin_files(entry, bins, support)) return std::move(*plan);
    } else if (bins.empty() && !exes.empty()) {
        if (auto plan = plan_managed_tool_files(entry, inspection.contentRoot, exes, support)) return std::move(*plan);
    }
    return build_plugin_review_plan(entry, bins, support, exes);
}

}  // namespace velkin::installs
