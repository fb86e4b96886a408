// The theme planner: only files an OBS theme can use, and a theme file at the
// package root; anything else makes the package a review.

#include <algorithm>
#include <array>

#include "installs/package/plan.hpp"
#include "installs/package/walk.hpp"
#include "model/json.hpp"
#include "model/text.hpp"
#include "platform/folders.hpp"

namespace velkin::installs {

using platform::shown_path;

namespace {

// Limit on path components for the theme walk; deeper files are neither accepted nor rejected.
constexpr int kPackageDepth = 8;
// The accepted files shown in a review fill only the room that rejected items leave below this
// count. Rejected items are always listed in full, even past it.
constexpr std::size_t kReviewListTarget = 12;

constexpr const char* kRejectedExecutable =
    "Executables, installers, scripts, and nested archives are not allowed in OBS theme packages.";
constexpr const char* kRejectedUnsupported = "Unsupported file type for a safe OBS theme install.";

// Extensions are matched lowercased and without the dot.
constexpr std::array<std::string_view, 13> kAssetExtensions{"png", "jpg", "jpeg", "gif", "svg",  "bmp",  "webp",
                                                            "ttf", "otf", "woff", "woff2", "cur", "ico"};
// Only picks the rejection message. Any extension outside the theme and asset sets is rejected
// either way.
constexpr std::array<std::string_view, 22> kExecutableExtensions{
    "exe", "dll", "msi", "pkg", "deb", "rpm", "bat", "cmd", "com", "ps1", "lua",
    "jar", "zip", "tar", "so",  "sh",  "py",  "gz",  "xz",  "7z",  "dylib", "appimage"};

template <std::size_t N>
bool one_of(std::string_view v, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), v) != names.end();
}

// The accepted reason, or nothing for a rejected file.
const char* theme_reason(std::string_view ext, bool& is_theme_file) {
    is_theme_file = true;
    if (ext == "qss") return "Theme stylesheet file";
    if (ext == "obt") return "OBS theme preset file";
    if (ext == "ovt") return "OBS theme variant file";
    is_theme_file = false;
    if (one_of(ext, kAssetExtensions)) return "Theme asset/support file";
    return nullptr;
}

}  // namespace

ArchiveInstallPlan build_theme_install_plan(const stdfs::path& extracted, const model::PluginCatalogEntry& entry) {
    const stdfs::path root = find_package_content_root(extracted);
    std::vector<ArchivePlanFile> accepted;
    std::vector<model::InstallReviewItem> rejected;
    bool root_theme_file = false;

    for (const auto& f : package_files(root, kPackageDepth)) {
        const stdfs::path relative(f.relative);
        if (is_ignored_package_path(relative)) continue;
        const std::string_view name = last_component(f.relative);
        // A name that is not valid UTF-8 gets an empty extension, and is then rejected as
        // unsupported.
        const std::string ext = json::valid_utf8(name) ? text::ascii_lower(file_extension(name)) : std::string();
        bool is_theme_file = false;
        if (const char* reason = theme_reason(ext, is_theme_file)) {
            // Depth 1 means directly in the content root.
            if (is_theme_file && f.depth == 1) root_theme_file = true;
            // The destination is the path below the content root unchanged, so the package's
            // folder layout is kept inside the theme folder.
            accepted.push_back({f.path, relative, reason, ArchivePlanFileKind::ThemeFile});
        } else {
            rejected.push_back({shown_path(f.path), "OBS theme folder/" + shown_path(relative),
                                one_of(ext, kExecutableExtensions) ? kRejectedExecutable : kRejectedUnsupported});
        }
    }

    // Nothing usable at all: the review lists only the rejected files.
    if (accepted.empty())
        return build_theme_review_plan("Could not verify theme layout for " + entry.name +
                                           ". No recognized OBS theme files were found in the archive.",
                                       std::move(rejected));

    const bool any_rejected = !rejected.empty();
    std::vector<model::InstallReviewItem> review = std::move(rejected);
    // Example: 3 rejected files leave room for 9, so the first 9 accepted files follow them. With
    // 12 or more rejected files, no accepted file is shown.
    if (review.size() < kReviewListTarget) {
        const std::size_t room = kReviewListTarget - review.size();
        std::vector<ArchivePlanFile> head(accepted.begin(), accepted.begin() + std::min(room, accepted.size()));
        for (auto& item : plan_files_to_review_items(head)) review.push_back(std::move(item));
    }

    // Checked before the rejected files, so a package missing a root theme file gets that message
    // even when it also holds rejected files.
    if (!root_theme_file)
        return build_theme_review_plan(
            "This archive looks like an OBS theme package, but no theme file (.qss, .obt, or .ovt) was found at the "
            "package root.",
            std::move(review));
    if (any_rejected)
        return build_theme_review_plan(
            "This archive looks like an OBS theme package, but some files do not match the safe theme layout for " +
                entry.name + ".",
            std::move(review));

    // A package that passes every check becomes a ThemeInstall plan, and its review lists every
    // accepted file without the list cap.
    ArchiveInstallPlan plan;
    plan.review.detectedKind = model::ReviewDetectedKind::Ambiguous;
    plan.review.summary = "This archive looks like an OBS theme package. " + std::to_string(accepted.size()) +
                          " files will be installed into the OBS theme folder for " + entry.name + ".";
    plan.review.nextAction =
        "Review the proposed theme destinations below or continue with the official source page if anything looks "
        "unexpected.";
    plan.review.items = plan_files_to_review_items(accepted);
    plan.files = std::move(accepted);
    plan.mode = ArchivePlanMode::ThemeInstall;
    return plan;
}

}  // namespace velkin::installs
