#include "installs/records/external_scan.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "core/diag.hpp"
#include "installs/records/tracked_paths.hpp"
#include "model/json.hpp"
#include "model/text.hpp"
#include "model/time.hpp"
#include "obs/detection.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = std::filesystem;
using model::InstalledPluginRecord;
using model::PluginCatalogEntry;

namespace {

// Keeps the first of each run of equal texts in `sorted`.
template <class T, class Key>
void drop_repeats(std::vector<T>& sorted, Key key) {
    sorted.erase(std::unique(sorted.begin(), sorted.end(), [&](const T& a, const T& b) { return key(a) == key(b); }),
                 sorted.end());
}

InstalledPluginRecord build_scanned_record(const PluginCatalogEntry& entry, bool script,
                                           const std::vector<ScanRoot>& roots,
                                           std::vector<const ScanCandidate*> matched) {
    std::stable_sort(matched.begin(), matched.end(),
                     [](const ScanCandidate* a, const ScanCandidate* b) { return a->relative_path < b->relative_path; });
    drop_repeats(matched, [](const ScanCandidate* c) -> const std::string& { return c->relative_path; });
    const ScanCandidate& primary = *matched.front();
    // Every recorded path is resolved against one folder later (refresh,
    // uninstall), so only files under the primary file's root are recorded.
    std::erase_if(matched, [&](const ScanCandidate* c) { return c->root != primary.root; });

    const fs::path& root = roots[primary.root].path;
    InstalledPluginRecord r;
    r.pluginId = entry.id;
    r.installedVersion = entry.version;
    r.installedAt = model::now_rfc3339();
    r.managed = false;
    // The exact bytes: adoption refuses a folder or file the record could
    // not hold so, and the snapshot passes such a folder over.
    r.installLocation = root.native();
    for (const ScanCandidate* c : matched) r.installedFiles.push_back(c->relative_path);
    r.status = script ? model::InstalledPluginStatus::ManualStep : model::InstalledPluginStatus::Installed;
    r.sourceType = script ? model::InstalledPluginSourceType::Script : model::InstalledPluginSourceType::Archive;
    r.installKind = model::InstallKind::Full;
    if (script) r.downloadPath = (root / primary.relative_path).native();
    r.installMethod = model::InstallMethod::External;
    r.verificationStatus = model::VerificationStatus::Verified;
    r.lastVerifiedAt = model::now_rfc3339();
    return r;
}

// The entries whose tokens are a name, with each token's rank: one lookup
// per name on a path finds every entry naming it.
struct TokenOwner {
    std::uint32_t entry;
    int rank;
};
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TokenIndex = std::unordered_map<std::string, std::vector<TokenOwner>, TextHash, std::equal_to<>>;

// The paths tracked records list, each read against its record's folder (a
// script's also beside it, as the uninstall reads it), as "/"-joined text,
// with the ids listing them.
class TrackedPaths {
public:
    explicit TrackedPaths(const TrackedRecords& records) {
        for (const auto& [id, record] : records) {
            const fs::path location(record.installLocation);
            if (!location.is_absolute()) continue;
            const fs::path folder = platform::fs::normal_path(location);
            std::vector<std::string> folders{folder.native()};
            if (record.sourceType == model::InstalledPluginSourceType::Script) {
                const fs::path parent = folder.parent_path();
                if (!parent.empty() && parent != folder) folders.push_back(parent.native());
            }
            for (const auto& tracked : record.installedFiles) {
                TrackedPathForm form;
                auto parts = split_tracked_path(tracked, form);
                if (!parts || form != TrackedPathForm::Relative) continue;
                for (std::string path : folders) {
                    for (const auto& part : *parts) {
                        if (!path.ends_with('/')) path += '/';
                        path += part;
                    }
                    ids_[std::move(path)].push_back(id);
                }
            }
        }
    }
    bool empty() const { return ids_.empty(); }
    // `path` (normalised), or a folder holding it, is listed by a record of another id.
    bool held_by_other(std::string_view path, std::string_view id) const {
        for (std::size_t end = path.size(); end != std::string_view::npos && end > 0; end = path.rfind('/', end - 1)) {
            if (auto it = ids_.find(path.substr(0, end)); it != ids_.end())
                for (const auto& other : it->second)
                    if (other != id) return true;
        }
        return false;
    }

private:
    std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> ids_;
};

}  // namespace

// ---- roots and candidates -------------------------------------------------------

std::vector<ScanRoot> external_scan_roots(const model::AppSettings& settings) {
    std::vector<ScanRoot> roots;
    if (!settings.obsPath) return roots;
    auto validated = obs::validate_obs_folder(*settings.obsPath);
    if (!validated) return roots;
    obs::ValidatedObsLocation location = obs::apply_install_scope(std::move(validated).value(), settings);
    roots.push_back({location.install_target, ScanRootKind::PluginFolder});
    if (auto scripts = obs::resolve_obs_scripts_dir(location.obs_root, location.validation_kind))
        roots.push_back({scripts.value(), ScanRootKind::ScriptsFolder});
    return roots;
}

ScanCandidate make_scan_candidate(std::size_t root, ScanRootKind kind, std::string_view relative_path_bytes) {
    ScanCandidate c;
    c.root = root;
    c.root_kind = kind;
    c.relative_path = std::string(relative_path_bytes);
    const std::string lower = text::ascii_lower(c.relative_path);
    auto slash = lower.rfind('/');
    c.file_name_lower = slash == std::string::npos ? lower : lower.substr(slash + 1);
    for (std::size_t begin = 0, end; (end = lower.find('/', begin)) != std::string::npos; begin = end + 1) {
        const std::string_view folder = std::string_view(lower).substr(begin, end - begin);
        if (std::find(std::begin(kLayoutFolders), std::end(kLayoutFolders), folder) != std::end(kLayoutFolders))
            continue;
        c.addon_folder_lower = folder;
        break;
    }
    auto dot = c.file_name_lower.rfind('.');
    if (dot == std::string::npos || dot == 0 || c.file_name_lower == "..") {
        c.stem_lower = c.file_name_lower;
    } else {
        c.stem_lower = c.file_name_lower.substr(0, dot);
        c.extension_lower = c.file_name_lower.substr(dot + 1);
    }
    return c;
}

std::vector<ScanCandidate> collect_scan_candidates(const std::vector<ScanRoot>& roots) {
    std::vector<ScanCandidate> out;
    platform::fs::WalkOptions options;
    options.max_depth = kScanDepth;
    options.include_directories = false;
    options.sizes = false;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // A missing or unreadable root adds nothing.
        (void)platform::fs::walk(roots[i].path, options, [&](const platform::fs::WalkEntry& e) {
            if (e.type == platform::fs::EntryType::File) out.push_back(make_scan_candidate(i, roots[i].kind, e.relative));
            return true;
        });
    }
    return out;
}

// ---- the scan -----------------------------------------------------------------------

std::vector<InstalledPluginRecord> match_external_installs(const std::vector<ScanRoot>& roots,
                                                           const std::vector<ScanCandidate>& candidates,
                                                           const std::vector<PluginCatalogEntry>& catalog,
                                                           const TrackedRecords& tracked) {
    std::vector<InstalledPluginRecord> records;
    if (candidates.empty()) return records;

    // Set for the entries the scan looks at: whether each is a script.
    std::vector<std::optional<bool>> script_of(catalog.size());
    TokenIndex index;
    index.reserve(catalog.size() * 4);
    for (std::uint32_t e = 0; e < catalog.size(); ++e) {
        const bool script = is_script_entry(catalog[e]);
        if (!is_scannable_entry(catalog[e], script)) continue;
        auto tokens = ranked_entry_tokens(catalog[e], script);
        if (tokens.empty()) continue;
        script_of[e] = script;
        for (auto& t : tokens) index[std::move(t.text)].push_back({e, t.rank});
    }

    // Each file goes to the entry with the strongest claim on it; where two
    // claim it equally, neither can tell it is theirs.
    std::vector<std::vector<const ScanCandidate*>> owned(catalog.size());
    for (const ScanCandidate& c : candidates) {
        std::optional<TokenOwner> best;
        bool tied = false;
        for_each_claim_name(c, [&](std::string_view name) {
            auto found = index.find(name);
            if (found == index.end()) return;
            for (const TokenOwner& o : found->second) {
                if (!candidate_passes_root_rule(*script_of[o.entry], c)) continue;
                if (!best || o.rank < best->rank) {
                    best = o;
                    tied = false;
                } else if (best->entry != o.entry && o.rank == best->rank) {
                    tied = true;
                }
            }
        });
        if (best && !tied) owned[best->entry].push_back(&c);
    }

    // A file another record tracks is that record's, whatever its name says.
    const TrackedPaths held(tracked);
    std::vector<std::string> root_texts;
    // Exact bytes on both sides: a stored record names only UTF-8 paths, so
    // a folder or file that is not UTF-8 is held by none.
    for (const auto& r : roots) root_texts.push_back(platform::fs::normal_path(r.path).native());
    std::string path;
    for (std::size_t e = 0; e < catalog.size(); ++e) {
        auto& files = owned[e];
        if (!held.empty())
            std::erase_if(files, [&](const ScanCandidate* c) {
                // The walk's relative paths hold no "." or ".." parts.
                path = root_texts[c->root];
                if (!path.ends_with('/')) path += '/';
                path += c->relative_path;
                return held.held_by_other(path, catalog[e].id);
            });
        if (files.empty()) continue;
        records.push_back(build_scanned_record(catalog[e], *script_of[e], roots, std::move(files)));
    }
    return records;
}

std::vector<InstalledPluginRecord> scan_external_installs(const model::AppSettings& settings,
                                                          const std::vector<PluginCatalogEntry>& catalog,
                                                          const TrackedRecords& tracked) {
    auto roots = external_scan_roots(settings);
    if (roots.empty()) return {};
    auto candidates = collect_scan_candidates(roots);
    auto records = match_external_installs(roots, candidates, catalog, tracked);
    // What the page gets back from a listed path it acts on: a folder whose
    // path is not UTF-8 would reach it altered, so its add-ons are not listed
    // (adoption refuses them in the same words).
    std::erase_if(records, [](const InstalledPluginRecord& r) {
        if (json::valid_utf8(r.installLocation)) return false;
        diag_line("[scan] " + r.pluginId + " is not listed: " +
                  unrecordable_text("folder", r.installLocation, kNotUtf8Name));
        return true;
    });
    return records;
}

}  // namespace velkin::installs
