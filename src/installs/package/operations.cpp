/*
 * Turns plans and layouts into one operation per file. install_plan_to_copy_entries places each
 * plan file under root according to its kind. expand_copy_entries then walks folder entries into
 * single files and gives each a tracked path relative to the install target; tracked_path is
 * computed once per entry and the file's relative path is appended to it.
 */
#include "installs/package/operations.hpp"

#include "installs/package/walk.hpp"
#include "model/json.hpp"

namespace velkin::installs {

namespace {

// Copy entries name whole folders; their depth is the package's own.
constexpr int kUnlimitedDepth = 1 << 20;

}  // namespace

// Compares component by component. Example: with target "/obs/plugins", the destination
// "/obs/plugins/foo/bin/a.dll" gives "foo/bin/a.dll", while "/tmp/x" does not share the prefix and
// gives the whole path. A destination equal to the target gives "".
std::string tracked_path(const stdfs::path& destination, const stdfs::path& install_target) {
    auto d = destination.begin();
    for (auto t = install_target.begin(); t != install_target.end(); ++t) {
        if (t->empty()) continue;  // a trailing separator
        if (d == destination.end() || *d != *t) return display_text(destination);
        ++d;
    }
    stdfs::path relative;
    for (; d != destination.end(); ++d) relative /= *d;
    return display_text(relative);
}

Result<std::vector<InstallCopyEntry>> install_plan_to_copy_entries(const ArchiveInstallPlan& plan,
                                                                   const model::PluginCatalogEntry& entry,
                                                                   const stdfs::path& root) {
    if (plan.mode == ArchivePlanMode::ReviewOnly)
        return AppError::message("A review-only archive plan cannot be converted into install operations.");
    std::vector<InstallCopyEntry> out;
    out.reserve(plan.files.size());
    for (const auto& f : plan.files) {
        stdfs::path dest;
        switch (f.kind) {
            // Binaries and data go under the module's own folder; theme and tool files sit
            // directly below root.
            case ArchivePlanFileKind::PluginBinary: dest = root / entry.moduleName / "bin" / f.destination; break;
            case ArchivePlanFileKind::PluginData: dest = root / entry.moduleName / "data" / f.destination; break;
            case ArchivePlanFileKind::ThemeFile:
            case ArchivePlanFileKind::ToolFile: dest = root / f.destination; break;
        }
        out.push_back({f.sourcePath, std::move(dest)});
    }
    // An empty plan fails rather than giving the caller an install that writes nothing.
    if (out.empty())
        return AppError::message(entry.name + " did not contain any installable files after heuristic inspection.");
    return out;
}

std::vector<InstallOperation> expand_copy_entries(const std::vector<InstallCopyEntry>& entries,
                                                  const stdfs::path& install_target) {
    std::vector<InstallOperation> ops;
    for (const auto& e : entries) {
        // A single file keeps its own destination and gets its tracked path directly.
        if (copies_as_file(e.source)) {
            ops.push_back({e.source, e.destination, tracked_path(e.destination, install_target)});
            continue;
        }
        // A link given as the folder itself is followed by the walk; links below it never are.
        auto files = package_files(e.source, kUnlimitedDepth);
        ops.reserve(ops.size() + files.size());
        // Each file's tracked path is the folder's followed by the file's own
        // relative path, as tracked_path() of its destination would give.
        std::string base = tracked_path(e.destination, install_target);
        // The separator is added only when base has text. Example: "foo/bin" plus "x/a.dll" gives
        // "foo/bin/x/a.dll", and an empty base (destination equal to target) gives just "x/a.dll".
        if (!base.empty() && base.back() != '/') base += '/';
        for (auto& f : files) {
            stdfs::path dest = e.destination / f.relative;
            std::string tracked = base + json::lossy_utf8(f.relative);
            ops.push_back({std::move(f.path), std::move(dest), std::move(tracked)});
        }
    }
    return ops;
}

}  // namespace velkin::installs
