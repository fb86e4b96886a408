// Developer entry points for trying extraction and planning on any archive:
//   velkin-invoke --extract FILE-TYPE ARCHIVE DEST
//   velkin-invoke --plan PLUGIN-ID FOLDER

#include "installs_dev.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include "installs/package/extract.hpp"
#include "installs/package/layouts.hpp"
#include "installs/package/module_guard.hpp"
#include "model/json.hpp"
#include "model/record.hpp"
#include "output.hpp"
#include "package_folder.hpp"

namespace velkin::invoke {

namespace stdfs = std::filesystem;
using namespace installs;

namespace {

// The text must equal one of the enum's names exactly. The matching index is cast to the enum,
// which relies on the names array being in enum order. Any other text gives nullopt, which
// run_extract passes to extract_archive as it is.
std::optional<model::PackageFileType> file_type_of(std::string_view text) {
    const auto& names = model::EnumTraits<model::PackageFileType>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<model::PackageFileType>(i);
    return std::nullopt;
}

// Paths below `base` relative to it; others unchanged.
std::string shown(const stdfs::path& p, const stdfs::path& base) {
    // lexically_relative works on the path text alone and never reads the filesystem.
    auto rel = p.lexically_relative(base);
    // An empty result (no common root) or a leading ".." means the path lies outside base.
    // Example: base /tmp/pkg shows /tmp/pkg/bin/a.so as bin/a.so, but /etc/x stays /etc/x.
    if (rel.empty() || *rel.begin() == "..") return p.generic_string();
    return rel.generic_string();
}

// review is taken by value, so rewriting the source paths changes only this copy.
void write_review(json::Writer& w, model::InstallReviewPlan review, const stdfs::path& base) {
    for (auto& item : review.items) item.sourcePath = shown(item.sourcePath, base);
    model::write(w, review);
}

void write_plan(json::Writer& w, const ArchiveInstallPlan& plan, const stdfs::path& base) {
    w.begin_object();
    w.key("files");
    w.begin_array();
    for (const auto& f : plan.files) {
        w.element();
        w.begin_object();
        w.key("sourcePath");
        w.string_value(shown(f.sourcePath, base));
        w.key("destination");
        w.string_value(f.destination.generic_string());
        w.key("reason");
        w.string_value(f.reason);
        w.key("kind");
        w.string_value(plan_file_kind_name(f.kind));
        w.end_object();
    }
    w.end_array();
    w.key("review");
    write_review(w, plan.review, base);
    w.key("mode");
    w.string_value(plan_mode_name(plan.mode));
    w.end_object();
}

// A managed-plugin plan that places no module of a package holding one ends in a review.
std::optional<ArchiveInstallPlan> left_out_review(const PackageKindDecision& d, const model::PluginCatalogEntry& entry,
                                                  const stdfs::path& folder) {
    // Only ManagedPlugin plans get this check. If they cannot be turned into copy entries, there
    // is no review and the plan prints as it is.
    if (d.plan->mode != ArchivePlanMode::ManagedPlugin) return std::nullopt;
    auto copies = install_plan_to_copy_entries(*d.plan, entry, stdfs::path());
    if (!copies.ok()) return std::nullopt;
    return review_if_module_left_out(folder, entry, *copies);
}

}  // namespace

int run_extract(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: velkin-invoke --extract FILE-TYPE ARCHIVE DEST\n", stderr);
        return 2;
    }
    const stdfs::path dest = argv[4];
    std::error_code ec;
    // symlink_status counts a dangling link as existing. Anything that exists must be a folder
    // (links followed) with nothing in it; otherwise the call is refused with exit 1 before
    // extraction starts.
    if (stdfs::exists(stdfs::symlink_status(dest, ec)) && !(stdfs::is_directory(dest, ec) && stdfs::is_empty(dest, ec))) {
        // Extraction empties its destination first.
        print_text(stdout, "refusing " + dest.string() + ": it exists and is not an empty folder");
        return 1;
    }
    // The last argument is a callable that always returns false here.
    auto r = extract_archive(argv[3], dest, file_type_of(argv[2]), [] { return false; });
    if (r.ok()) return 0;
    print_text(stdout, format_app_error(r.error()));
    return 1;
}

int run_plan(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: velkin-invoke --plan PLUGIN-ID FOLDER\n", stderr);
        return 2;
    }
    auto loaded = load_entry_and_folder(argv[2], argv[3]);
    if (const int* failed = std::get_if<int>(&loaded)) return *failed;
    const auto& [entry, folder] = std::get<EntryAndFolder>(loaded);
    auto decision = decide_package_kind(folder, entry);
    if (!decision.ok()) {
        print_text(stdout, format_app_error(decision.error()));
        return 1;
    }

    std::string out;
    json::Writer w(out, true);
    w.begin_object();
    w.key("kind");
    const auto& d = *decision;
    // The branches are tried in order: theme, a layout (standalone or not), a review-only plan, a
    // managed plan that leaves a module out, and finally the plugin plan itself.
    if (d.kind == PackageKind::Theme) {
        w.string_value("theme");
        w.key("plan");
        write_plan(w, *d.plan, folder);
    } else if (d.layout) {
        w.string_value(d.kind == PackageKind::Standalone ? "standalone-package" : "layout");
        w.key("layout");
        w.string_value(layout_name(*d.layout));
        // Destinations relative to the plugin target folder, or to the managed tools folder.
        const stdfs::path target = d.kind == PackageKind::Standalone ? stdfs::path(entry.moduleName) : stdfs::path();
        auto copies = layout_to_copy_entries(*d.layout, entry, target);
        // The install's last guard: a module the entries leave out ends in a review.
        std::optional<ArchiveInstallPlan> review;
        // Only PackageKind::Layout gets the left-out-module check; a standalone package goes
        // straight to its copy entries.
        if (copies.ok() && d.kind == PackageKind::Layout) review = review_if_module_left_out(folder, entry, *copies);
        // A failure to build copy entries is reported inside the JSON under "error"; the run still
        // exits 0.
        if (!copies.ok()) {
            w.key("error");
            w.string_value(format_app_error(copies.error()));
        } else if (review) {
            w.key("review");
            write_review(w, review->review, folder);
        } else {
            w.key("copyEntries");
            w.begin_array();
            for (const auto& c : *copies) {
                w.element();
                w.begin_object();
                w.key("source");
                w.string_value(shown(c.source, folder));
                w.key("destination");
                w.string_value(c.destination.generic_string());
                w.end_object();
            }
            w.end_array();
        }
    } else if (d.plan->mode == ArchivePlanMode::ReviewOnly) {
        w.string_value("review");
        w.key("review");
        write_review(w, d.plan->review, folder);
    } else if (auto review = left_out_review(d, entry, folder)) {
        w.string_value("review");
        w.key("review");
        write_review(w, review->review, folder);
    } else {
        w.string_value("plugin-plan");
        w.key("plan");
        write_plan(w, *d.plan, folder);
    }
    w.end_object();
    print_json(stdout, out);
    // Reached whenever decide_package_kind succeeded, even when the JSON carries "error" or
    // "review". Only a failed load or a failed decision exits non-zero.
    return 0;
}

}  // namespace velkin::invoke
