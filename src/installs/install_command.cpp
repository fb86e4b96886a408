/*
 * Runs a plugin install request from start to finish. install_plugin_command registers the run in
 * the run registry and takes a cross-process run lock. It then undoes interrupted installs and
 * calls run_plugin_install on the blocking pool, and turns the outcome into progress events and a
 * reply. run_plugin_install finds the plugin in the catalogue, which set_catalog_source can
 * replace, and chooses among a GitHub release route, a resource page route and the curated package
 * route. Each route ends in the vendor installer flow on a file in the vendor download folder, or
 * in an archive or script install from a fresh workspace, and the cancel flag is checked between
 * steps.
 */
#include "installs/install_command.hpp"

#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "catalog/catalog.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "installs/apply/archive_flow.hpp"
#include "installs/sources/download.hpp"
#include "installs/sources/download_links.hpp"
#include "installs/sources/file_names.hpp"
#include "installs/apply/installers.hpp"
#include "installs/apply/journal.hpp"
#include "installs/progress.hpp"
#include "installs/sources/release.hpp"
#include "installs/sources/resource_page.hpp"
#include "installs/sources/vendor.hpp"
#include "installs/sources/workspace.hpp"
#include "model/text.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

using model::InstallPluginResponse;
using model::PackageFileType;
using model::PackageInstallType;
using model::PluginCatalogEntry;
using Response = Result<InstallPluginResponse>;

namespace {

// Guards only the catalogue source; loading happens outside the lock, on a copy.
std::mutex g_catalog_m;
CatalogSource g_catalog;

Result<std::vector<PluginCatalogEntry>> load_catalog() {
    CatalogSource source;
    {
        std::lock_guard lk(g_catalog_m);
        // The copy lets a load already in flight keep its own source while set_catalog_source
        // swaps in another.
        source = g_catalog;
    }
    // An empty source means the built-in catalogue loader.
    return source ? source() : catalog::load_plugin_catalog();
}

constexpr std::string_view kNotInCatalog = "The requested plugin is not part of the current catalog.";

// Groups package file types by the platform they install on; any other type gets the generic word.
std::string installer_label_for(PackageFileType t) {
    switch (t) {
        case PackageFileType::Exe: case PackageFileType::Msi: return "Windows installer";
        case PackageFileType::Pkg: case PackageFileType::Dmg: return "macOS installer";
        case PackageFileType::Deb: case PackageFileType::Rpm: return "Linux package";
        case PackageFileType::Appimage: return "AppImage package";
        default: return "installer";
    }
}

// When the flag is set after a vendor download: the file goes, the run stops.
Result<void> post_download_cancel_check(const CancelFlag& cancel, const std::filesystem::path& file) {
    if (!is_canceled(cancel)) return {};
    (void)platform::fs::remove_file(file);
    return AppError::canceled("The download was canceled and the downloaded file was removed.");
}

Result<std::filesystem::path> join_safe(const std::filesystem::path& folder, const std::string& raw,
                                        const std::string& fallback) {
    // The raw name goes through safe_file_name with the fallback; if the cleaned name still cannot
    // be joined to the folder, the step fails with a message and nothing is fetched.
    auto p = join_file_name(folder, safe_file_name(raw, fallback));
    if (!p) return AppError::message("The download file name is not safe to use.");
    return *p;
}

// Writes the package to the file it is given.
using Fetch = std::function<Result<void>(const std::filesystem::path& file)>;

// `origin`: where the address came from (empty: a catalogue address, its own
// origin); `stated_size`: the length the release states for the file.
Fetch from_url(AppContext& app, const PluginCatalogEntry& entry, const std::string& url, const CancelFlag& cancel,
               const std::string& origin = {}, std::optional<std::uint64_t> stated_size = std::nullopt) {
    // app, entry and cancel are captured by reference, so the Fetch must not outlive them; url,
    // origin and stated_size are copied.
    return [&app, &entry, url, &cancel, origin, stated_size](const std::filesystem::path& file) {
        return download_package(app, entry, url, file, cancel, origin, stated_size);
    };
}

// A folder the install needs before its download could not be made: the
// rejection says whose install it stopped.
AppError could_not_install(const PluginCatalogEntry& entry, const AppError& error) {
    return AppError::message("Could not install " + entry.name + ": " + format_app_error(error));
}

// The vendor route's step: the installer goes to the vendor folder, then to
// the vendor flow, unless the run was canceled meanwhile.
Response download_vendor_installer(AppContext& app, const PluginCatalogEntry& entry, const std::string& file_name,
                                   const std::string& fallback, const Fetch& fetch, const CancelFlag& cancel,
                                   const std::string& installer_label, const std::optional<std::string>& package_id,
                                   std::optional<PackageFileType> file_type) {
    // Steps in order: folder, safe name, UTF-8 path check, download, cancel check, vendor flow.
    // The first failure ends the route with its error.
    auto folder = resolve_vendor_download_folder(app);
    if (!folder) return could_not_install(entry, folder.error());
    auto dest = join_safe(folder.value(), file_name, fallback);
    if (!dest) return dest.error();
    // The record and the reply name the installer by its path: one they could
    // not name exactly is not downloaded at all.
    if (!platform::stored_path(dest.value()))
        return AppError::message("Could not download the installer of " + entry.name + " to \"" +
                                 platform::shown_path(dest.value()) +
                                 "\": its path is not valid UTF-8, so Velkin's install record could not name it "
                                 "exactly. Nothing was downloaded.");
    if (auto d = fetch(dest.value()); !d) return d.error();
    // The cancel is checked only after the download, so a cancel that did not stop the fetch still
    // removes the file and keeps the vendor installer from starting.
    if (auto c = post_download_cancel_check(cancel, dest.value()); !c) return c.error();
    return run_vendor_installer_flow(app, entry, installer_label, dest.value(), package_id, file_type);
}

// The archive route's step: the package goes to a fresh workspace, which
// lives while `install` works on the file.
Response download_to_workspace(const PluginCatalogEntry& entry, const std::string& file_name,
                               const std::string& fallback, const Fetch& fetch,
                               const std::function<Response(const std::filesystem::path&)>& install) {
    // The workspace is a local here, so it stays alive through the whole `install` call and ends
    // when this function returns.
    auto ws = InstallWorkspace::create(entry.id);
    if (!ws) return could_not_install(entry, ws.error());
    auto dest = join_safe(ws.value().path(), file_name, fallback);
    if (!dest) return dest.error();
    if (auto d = fetch(dest.value()); !d) return d.error();
    return install(dest.value());
}

std::string url_tail(const std::string& url) {
    auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// ---- routes ----------------------------------------------------------------

struct Flags {
    // The request names a GitHub asset by name or by address.
    bool asset_override = false;
    // The GitHub route runs before any other.
    bool github_first = false;
    // The resource page route replaces the curated packages when GitHub hands over.
    bool resource_route = false;
};

Response curated_route(AppContext& app, const PluginCatalogEntry& entry, const model::InstallRequest& request,
                       const CancelFlag& cancel) {
    // With a package id, only the package of that id is taken. Without one, the first recommended
    // Windows package is taken, else the first Windows package. An id that matches no package
    // leaves `chosen` null.
    const model::PluginPackage* chosen = nullptr;
    if (request.packageId) {
        for (const auto& p : entry.packages)
            if (p.id == *request.packageId) {
                chosen = &p;
                break;
            }
    } else {
        for (const auto& p : entry.packages)
            if (p.os == model::PluginPlatform::Windows && p.recommended) {
                chosen = &p;
                break;
            }
        if (!chosen)
            for (const auto& p : entry.packages)
                if (p.os == model::PluginPlatform::Windows) {
                    chosen = &p;
                    break;
                }
    }
    // No package chosen, whether by an unknown id or no Windows package, ends as UNSUPPORTED_OS.
    if (!chosen)
        return failed_result("UNSUPPORTED_OS",
                             entry.name + " does not currently have a curated package for " + std::string(kPlatformWord) + ".");
    const auto& pkg = *chosen;
    const std::string tail = url_tail(pkg.downloadUrl);
    switch (pkg.installType) {
        case PackageInstallType::Guide:
            return failed_result("MANUAL_ONLY",
                                 entry.name + " currently requires the official upstream guide instead of an automatable package.");
        case PackageInstallType::External: {
            emit_install_progress(app, entry.id, "preparing", 5, "Preparing " + entry.name,
                                  "Downloading the vendor installer to your Downloads folder.");
            // The URL's last segment is the preferred file name, and entry id plus version is the
            // fallback.
            return download_vendor_installer(app, entry, tail, entry.id + "-" + entry.version,
                                             from_url(app, entry, pkg.downloadUrl, cancel), cancel, pkg.label, pkg.id,
                                             pkg.fileType);
        }
        case PackageInstallType::Archive: {
            emit_install_progress(app, entry.id, "preparing", 4, "Preparing " + entry.name,
                                  "Creating a temporary workspace and validating your OBS folders.");
            // The archive fallback name uses a "-package" suffix instead of the version.
            return download_to_workspace(entry, tail, entry.id + "-package",
                                         from_url(app, entry, pkg.downloadUrl, cancel), [&](const auto& file) {
                                             return run_archive_install(app, entry, file, pkg.fileType,
                                                                        request.overwrite.value_or(false), pkg.id,
                                                                        cancel);
                                         });
        }
    }
    // Reached only for an install type the switch has no case for.
    return failed_result("UNSUPPORTED_OS",
                         entry.name + " does not currently have a curated package for " + std::string(kPlatformWord) + ".");
}

Response resource_route(AppContext& app, const PluginCatalogEntry& entry, const model::InstallRequest& request,
                        const CancelFlag& cancel) {
    // Candidate pages in first-seen order, without empties or repeats: manual install URL, source
    // URL, homepage, then the links found in the long description and in each install note.
    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& s) {
        if (!s.empty() && seen.insert(s).second) candidates.push_back(s);
    };
    if (entry.manualInstallUrl) add(*entry.manualInstallUrl);
    if (entry.sourceUrl) add(*entry.sourceUrl);
    add(entry.homepageUrl);
    for (auto& l : extract_http_links(entry.longDescription)) add(l);
    for (const auto& line : entry.installNotes)
        for (auto& l : extract_http_links(line)) add(l);
    // No candidate at all means no automatic source: a MANUAL_ONLY failure.
    if (candidates.empty())
        return build_failure_result(entry.id, "MANUAL_ONLY",
                                    entry.name + " does not have an official download URL in the local catalog yet.", app);
    // Reordered by sort_download_links; the first candidate that resolves to a package wins.
    sort_download_links(candidates);
    emit_install_progress(app, entry.id, "preparing", 4, "Preparing " + entry.name,
                          "Resolving the official download source for this catalog import.");
    // The cancel flag rides along with every request made while resolving.
    FetchOptions client{std::nullopt, cancel};
    const std::string fallback = entry.id + "-" + entry.version;
    std::optional<AppError> last;
    std::optional<ResolvedResourcePackage> package;
    for (const auto& c : candidates) {
        if (is_canceled(cancel))
            return AppError::canceled("The install was canceled while resolving the official download source.");
        // Each candidate gets its own resolution state, so nothing carried over from one page's
        // resolution affects the next.
        ResolutionState state;
        auto r = resolve_resource_page_package(client, c, fallback, 0, state);
        if (r) {
            package = std::move(r.value());
            break;
        }
        // A cancel cuts a stalled request short; it ends the route, not just this candidate.
        if (is_canceled(cancel))
            return AppError::canceled("The install was canceled while resolving the official download source.");
        // A plain message error with no detail becomes the shared no-direct-package message. Only
        // the last candidate's error is kept for the failure.
        last = r.error().detail().empty() && r.error().kind() == AppError::Kind::Message
                   ? AppError::message(std::string(kNoDirectPackage))
                   : r.error();
    }
    if (!package)
        return build_failure_result(entry.id, "UNSUPPORTED_FORMAT",
                                    last ? format_app_error(*last) : std::string(kNoDirectPackage), app);
    // kind is read before the fetch can move the download out of `package`.
    const auto kind = package->kind;
    // The page's open download is used once, by whichever step runs.
    Fetch fetch = [&](const std::filesystem::path& file) {
        return stream_download_to_file(app, entry.id, entry.name, std::move(package->download), file, cancel);
    };
    // Installers go to the vendor folder with a generic label and no package id or file type.
    if (kind == ResourcePackageKind::Installer)
        return download_vendor_installer(app, entry, package->fileName, fallback, fetch, cancel, "official installer",
                                         std::nullopt, std::nullopt);
    return download_to_workspace(entry, package->fileName, fallback, fetch, [&](const std::filesystem::path& file) {
        // Scripts install as OBS scripts named after the downloaded file; every other kind goes to
        // the archive install with its matching file type and no package id.
        if (kind == ResourcePackageKind::Script)
            return install_obs_script(app, entry, file, file.filename().string(), request.overwrite.value_or(false),
                                      cancel);
        return run_archive_install(app, entry, file, archive_file_type(kind), request.overwrite.value_or(false),
                                   std::nullopt, cancel);
    });
}

// Three wordings: the release rejected no assets; every rejection reason mentions a source-code
// archive or "unsupported"; or neither.
std::string no_asset_message(const PluginCatalogEntry& entry, const model::GitHubReleaseInfo& info) {
    const std::string platform(model::kTargetPlatformLabel);
    if (info.rejectedAssets.empty())
        return entry.name + "'s latest GitHub release does not include any installable binaries for " + platform + ".";
    bool all_source = true;
    for (const auto& r : info.rejectedAssets)
        all_source = all_source && (text::contains(r.reason, "source-code archive") || text::contains(r.reason, "unsupported"));
    if (all_source)
        return "No " + platform +
               " installable asset was found in the latest GitHub release. Only source code or non-installable files were detected.";
    return "No " + platform + " installable asset was found in the latest GitHub release.";
}

// The asset a request names: the one at the address it names, else the one
// of the exact name it names (byte for byte: two names may differ only in a
// control character and a written-out escape of it).
std::optional<model::ReleaseAssetCandidate> requested_asset(const model::GitHubReleaseInfo& info,
                                                            const model::InstallRequest& request) {
    // Only assets the release offers can match, the selected one first; an address or name outside
    // them finds nothing.
    std::vector<const model::ReleaseAssetCandidate*> offered;
    if (info.selectedAsset) offered.push_back(&*info.selectedAsset);
    for (const auto& a : info.alternativeAssets) offered.push_back(&a);
    const auto find = [&](auto&& same) -> std::optional<model::ReleaseAssetCandidate> {
        for (const auto* a : offered)
            if (same(*a)) return *a;
        return std::nullopt;
    };
    if (request.githubAssetUrl)
        if (auto a = find([&](const auto& c) { return c.downloadUrl == *request.githubAssetUrl; })) return a;
    if (request.githubAssetName) return find([&](const auto& c) { return c.name == *request.githubAssetName; });
    return std::nullopt;
}

// The GitHub release route: a result, an error, or nullopt to hand over.
std::optional<Response> github_route(AppContext& app, const PluginCatalogEntry& entry,
                                     const model::InstallRequest& request, const Flags& flags, const CancelFlag& cancel) {
    // Unlike load_github_release_info, this lookup gets the cancel flag, so a cancel can end it
    // early.
    auto release = resolve_github_release(entry, cancel);
    if (!release) {
        // A cancel while the lookup waited: nothing was downloaded yet.
        if (is_canceled(cancel)) return Response(AppError::canceled(std::string(kCanceledBeforeDownload)));
        // A failed lookup falls back to the curated packages only when the entry has some, is not
        // guide-only, and no asset was picked; otherwise the failure is the result.
        if (!entry.guideOnly && !entry.packages.empty() && !flags.asset_override) {
            log::warn(kLogTarget, "github release fetch failed, falling back to curated package: plugin=" + entry.id +
                                      " error=" + format_app_error(release.error()));
            return std::nullopt;
        }
        return build_failure_result(entry.id, "GITHUB_RELEASE_FETCH_FAILED",
                                    "Could not load GitHub release data for " + entry.name + ": " + format_app_error(release.error()),
                                    app);
    }
    // An empty value, as opposed to an error, hands over to the next route without a failure.
    if (!release.value()) return std::nullopt;
    const model::GitHubReleaseInfo& info = *release.value();

    std::optional<model::ReleaseAssetCandidate> asset;
    std::string code, message;
    // A picked asset must still be in the release; otherwise the release's own selection is used,
    // and with neither there is no asset.
    if (flags.asset_override) {
        asset = requested_asset(info, request);
        if (asset) {
            log::info(kLogTarget, "github selected asset override: plugin=" + entry.id + " asset=" + asset->name +
                                      " reason=" + asset->reason);
        } else {
            code = "ASSET_NOT_FOUND";
            message =
                "The selected GitHub release asset is no longer available. Reload the plugin page and choose another asset.";
        }
    } else if (info.selectedAsset) {
        asset = info.selectedAsset;
    } else {
        code = "UNSUPPORTED_OS";
        message = no_asset_message(entry, info);
    }
    if (!asset) {
        // The same fallback rule as for a failed lookup. A failure here carries the release's
        // address so the page can link it.
        if (entry.guideOnly || entry.packages.empty() || flags.asset_override)
            return attach_release_details(build_failure_result(entry.id, code, message, app), nullptr, info.releaseUrl);
        log::info(kLogTarget, "github install unavailable, falling back to curated package: plugin=" + entry.id +
                                  " reason=" + message);
        return std::nullopt;
    }

    emit_install_progress(app, entry.id, "preparing", 5, "Preparing " + entry.name,
                          "Selected asset: " + text::escape_controls(asset->name) + ". Reason: " + asset->reason);
    // Success responses get the asset and the release address attached; errors pass through
    // unchanged.
    auto attach = [&](Response r) -> Response {
        if (!r) return r;
        return attach_release_details(std::move(r.value()), &*asset, info.releaseUrl);
    };
    // The asset's address came from the release lookup: that is where the work began.
    const Fetch fetch_asset = from_url(app, entry, asset->downloadUrl, cancel, info.requestUrl, asset->statedSize);
    switch (asset->installType) {
        case PackageInstallType::Guide:
            return attach(build_failure_result(
                entry.id, "MANUAL_ONLY", entry.name + " did not expose an installable binary in its selected GitHub release asset.",
                app));
        case PackageInstallType::External:
            return attach(download_vendor_installer(app, entry, asset->name, entry.id + "-" + entry.version,
                                                    fetch_asset, cancel, installer_label_for(asset->fileType),
                                                    std::nullopt, asset->fileType));
        case PackageInstallType::Archive:
            return attach(download_to_workspace(
                entry, asset->name, entry.id + "-package", fetch_asset, [&](const std::filesystem::path& file) {
                    return run_archive_install(app, entry, file, asset->fileType, request.overwrite.value_or(false),
                                               std::nullopt, cancel);
                }));
    }
    // An install type the switch has no case for hands over to the next route.
    return std::nullopt;
}

}  // namespace

void set_catalog_source(CatalogSource source) {
    std::lock_guard lk(g_catalog_m);
    g_catalog = std::move(source);
}

Response run_plugin_install(AppContext& app, const model::InstallRequest& request, const CancelFlag& cancel) {
    auto catalog = load_catalog();
    if (!catalog) return catalog.error();
    const PluginCatalogEntry* found = catalog::find_plugin(catalog.value(), request.pluginId);
    if (!found) return build_failure_result(request.pluginId, "PLUGIN_NOT_FOUND", std::string(kNotInCatalog), app);
    const PluginCatalogEntry& entry = *found;

    Flags flags;
    flags.asset_override = request.githubAssetName.has_value() || request.githubAssetUrl.has_value();
    // GitHub goes first unless a package id is requested without an asset; a picked asset always
    // sends the install there.
    flags.github_first = flags.asset_override || !request.packageId.has_value();
    // Resource pages serve guide-only entries, and entries with no packages but a manual install
    // or official OBS address.
    flags.resource_route = entry.guideOnly || (entry.packages.empty() && (entry.manualInstallUrl || entry.officialObsUrl));

    if (flags.github_first)
        if (auto r = github_route(app, entry, request, flags, cancel)) return std::move(*r);
    if (flags.resource_route) return resource_route(app, entry, request, cancel);
    return curated_route(app, entry, request, cancel);
}

Response install_plugin_command(AppContext& app, const model::InstallRequest& request) {
    // Built directly: the running install's progress must not turn into a failure.
    auto in_progress = [&] {
        // The reply names the plugin by its catalogue name when the catalogue loads and has it,
        // else by the requested id.
        std::string name = request.pluginId;
        if (auto catalog = load_catalog())
            if (const auto* e = catalog::find_plugin(catalog.value(), request.pluginId)) name = e->name;
        return install_in_progress_result(name);
    };
    // An empty flag means this id is already running in this process; nothing is registered then.
    CancelFlag flag = app.runs().try_register_install(request.pluginId);
    if (!flag) return in_progress();
    // Another process's run of this id counts as this one's would.
    const auto run_lock = PluginRunLock::for_install(app, request.pluginId);
    if (run_lock.refused()) {
        // The registration made above is undone before the in-progress reply, so a later request
        // can start.
        app.runs().unregister(request.pluginId, flag);
        return in_progress();
    }
    std::optional<Response> outcome;
    std::string worker_failure;
    try {
        // request and flag are copied into the task; the calls below catch any exception that
        // fut.get() passes on.
        auto fut = app.blocking().submit([&app, request, flag]() {
            // Under the run lock: a dead run of this id is undone before this one starts.
            recover_interrupted_installs(app, request.pluginId);
            return run_plugin_install(app, request, flag);
        });
        outcome.emplace(fut.get());
    } catch (const std::exception& e) {
        worker_failure = e.what();
    } catch (...) {
        worker_failure = "The install worker stopped unexpectedly.";
    }
    // A run that ends in an error says so as a failed result's run does: a
    // page that hears only the events (it was reloaded meanwhile) learns its end.
    if (!outcome)
        emit_terminal_install_progress(app, request.pluginId, "error", "Installation failed", worker_failure);
    else if (!*outcome && outcome->error().kind() != AppError::Kind::Canceled)
        emit_terminal_install_progress(app, request.pluginId, "error", "Installation failed",
                                       format_app_error(outcome->error()));
    // Every path after submission unregisters, after the terminal event and before the reply.
    app.runs().unregister(request.pluginId, flag);
    if (!outcome) return AppError::message(worker_failure);
    // A cancel is not returned as an error: finish_canceled_install builds the reply from the
    // cancel's detail.
    if (!*outcome && outcome->error().kind() == AppError::Kind::Canceled)
        return finish_canceled_install(request.pluginId, outcome->error().detail(), app);
    return std::move(*outcome);
}

// Looks the entry up in the same catalogue as the install; no cancel flag is given to the lookup.
Result<std::optional<model::GitHubReleaseInfo>> load_github_release_info(const std::string& plugin_id) {
    auto catalog = load_catalog();
    if (!catalog) return catalog.error();
    const PluginCatalogEntry* entry = catalog::find_plugin(catalog.value(), plugin_id);
    if (!entry) return AppError::message(std::string(kNotInCatalog));
    // Names and tags as the release has them: the page sends back what it chose.
    return resolve_github_release(*entry);
}

}  // namespace velkin::installs
