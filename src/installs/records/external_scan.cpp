#include "installs/records/external_scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "model/json.hpp"
#include "model/text.hpp"
#include "model/time.hpp"
#include "obs/detection.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = std::filesystem;
using model::InstalledPluginRecord;
using model::PluginCatalogEntry;

namespace {

constexpr std::array<std::string_view, 6> kScriptMarkers{
    "lua", "python", "obs script", "script plugin", "tools -> scripts", "tools \u2192 scripts"};
constexpr std::array<std::string_view, 3> kAcceptedResourceTypes{"tool", "plugin", "script"};

// Keeps the first of each run of equal texts in `sorted`.
template <class T, class Key>
void drop_repeats(std::vector<T>& sorted, Key key) {
    sorted.erase(std::unique(sorted.begin(), sorted.end(), [&](const T& a, const T& b) { return key(a) == key(b); }),
                 sorted.end());
}

std::uint32_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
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
    r.installLocation = platform::display_path(root);
    for (const ScanCandidate* c : matched) r.installedFiles.push_back(c->relative_path);
    r.status = script ? model::InstalledPluginStatus::ManualStep : model::InstalledPluginStatus::Installed;
    r.sourceType = script ? model::InstalledPluginSourceType::Script : model::InstalledPluginSourceType::Archive;
    r.installKind = model::InstallKind::Full;
    if (script) r.downloadPath = platform::display_path(root / primary.relative_path);
    r.installMethod = model::InstallMethod::External;
    r.verificationStatus = model::VerificationStatus::Verified;
    r.lastVerifiedAt = model::now_rfc3339();
    return r;
}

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
    // Nearly every name is valid UTF-8 already; only others need the
    // replacement-character form of the display text.
    c.relative_path = json::valid_utf8(relative_path_bytes)
                          ? std::string(relative_path_bytes)
                          : platform::display_path(fs::path(std::string(relative_path_bytes)));
    std::replace(c.relative_path.begin(), c.relative_path.end(), '\\', '/');
    if (c.relative_path != relative_path_bytes) c.on_disk = relative_path_bytes;
    c.relative_path_lower = text::ascii_lower(c.relative_path);
    auto slash = c.relative_path_lower.rfind('/');
    c.file_name_lower = slash == std::string::npos ? c.relative_path_lower : c.relative_path_lower.substr(slash + 1);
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

// ---- entries and tokens ------------------------------------------------------------

std::string slugify(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const char l = text::ascii_lower(static_cast<char>(c));
            if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) out += l;
            else out += '-';
            ++i;
            continue;
        }
        // One "-" per non-ASCII character: skip its continuation bytes.
        out += '-';
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

std::vector<std::string> name_tokens(std::string_view text) {
    std::string l = text::ascii_lower(text::trim_ascii(text));
    std::string slug = slugify(l);
    std::string_view s(slug);
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    while (!s.empty() && s.back() == '-') s.remove_suffix(1);
    std::string underscored(s);
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    std::string joined;
    for (char c : s)
        if (c != '-') joined += c;
    std::vector<std::string> out;
    for (std::string* v : {&l, &underscored, &joined})
        if (v->size() > 3) out.push_back(*v);
    if (s.size() > 3) out.emplace_back(s);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool is_script_entry(const PluginCatalogEntry& entry) {
    if (text::iequals_ascii(entry.category, "scripts")) return true;
    std::string joined = entry.category;
    joined += ' ';
    joined += entry.tagline;
    joined += ' ';
    joined += entry.description;
    joined += ' ';
    joined += entry.longDescription;
    joined = text::ascii_lower(joined);
    for (std::string_view marker : kScriptMarkers)
        if (joined.find(marker) != std::string::npos) return true;
    return false;
}

bool is_scannable_entry(const PluginCatalogEntry& entry, bool script) {
    using model::ResourceInstallType;
    if (!script) {
        if (entry.resourceType &&
            std::find(kAcceptedResourceTypes.begin(), kAcceptedResourceTypes.end(), *entry.resourceType) ==
                kAcceptedResourceTypes.end())
            return false;
        if (entry.resourceInstallType) {
            switch (*entry.resourceInstallType) {
                case ResourceInstallType::ZipExtract:
                case ResourceInstallType::BrowserSourceBundle:
                case ResourceInstallType::DockBundle:
                case ResourceInstallType::ThemeBundle:
                    return false;
                default:
                    break;
            }
        }
    }
    const auto& platforms = entry.supportedPlatforms;
    if (!platforms.empty() &&
        std::find(platforms.begin(), platforms.end(), model::PluginPlatform::Windows) == platforms.end())
        return false;
    return true;
}

std::vector<std::string> entry_tokens(const PluginCatalogEntry& entry, bool script) {
    std::vector<std::string> out;
    auto add = [&](std::string_view text) {
        for (auto& t : name_tokens(text)) out.push_back(std::move(t));
    };
    add(entry.moduleName);
    if (entry.installStrategy) {
        for (const auto& t : entry.installStrategy->moduleNameAliases) add(t);
        for (const auto& t : entry.installStrategy->binaryNameHints) add(t);
        for (const auto& t : entry.installStrategy->resourceDirHints) add(t);
    }
    if (script) add(entry.name);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool file_matches_token(const ScanCandidate& c, std::string_view token) {
    if (c.stem_lower == token) return true;
    if (c.file_name_lower == token) return true;
    if (c.file_name_lower.size() > token.size() && c.file_name_lower.compare(0, token.size(), token) == 0 &&
        c.file_name_lower[token.size()] == '.')
        return true;
    return c.relative_path_lower.find(token) != std::string::npos;
}

namespace {

bool candidate_passes_root_rule(bool script, const ScanCandidate& c) {
    if (script) return c.extension_lower && (*c.extension_lower == "lua" || *c.extension_lower == "py");
    return c.root_kind == ScanRootKind::PluginFolder;
}

}  // namespace

bool candidate_matches_entry(bool script, const std::vector<std::string>& tokens, const ScanCandidate& c) {
    if (!candidate_passes_root_rule(script, c)) return false;
    for (const auto& t : tokens)
        if (file_matches_token(c, t)) return true;
    return false;
}

// ---- the scan -----------------------------------------------------------------------

std::vector<InstalledPluginRecord> match_external_installs(const std::vector<ScanRoot>& roots,
                                                           const std::vector<ScanCandidate>& candidates,
                                                           const std::vector<PluginCatalogEntry>& catalog) {
    std::vector<InstalledPluginRecord> records;
    if (candidates.empty()) return records;

    // The file name and stem are the tail of the relative path, so every rule
    // of the token test implies its last one: a candidate matches a token
    // exactly when its lower-cased path contains it. That lets one pass over
    // the paths, indexed by each token's first four bytes (tokens are longer
    // than three), find every match instead of testing each entry against
    // each file.
    struct Plan {
        bool script = false;
        std::vector<std::uint32_t> tokens;
    };
    std::vector<std::optional<Plan>> plans(catalog.size());
    std::unordered_map<std::string, std::uint32_t> token_ids;
    std::vector<std::string> tokens;
    for (std::size_t e = 0; e < catalog.size(); ++e) {
        bool script = is_script_entry(catalog[e]);
        if (!is_scannable_entry(catalog[e], script)) continue;
        auto names = entry_tokens(catalog[e], script);
        if (names.empty()) continue;
        Plan plan{script, {}};
        for (auto& t : names) {
            auto [it, added] = token_ids.try_emplace(t, static_cast<std::uint32_t>(tokens.size()));
            if (added) tokens.push_back(t);
            plan.tokens.push_back(it->second);
        }
        plans[e] = std::move(plan);
    }

    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_prefix;
    // Most four-byte runs of a path start no token: a bit per hashed run
    // turns those away before the map is asked.
    std::vector<bool> may_start(1u << 16);
    auto slot = [](std::uint32_t gram) { return (gram * 2654435761u) >> 16; };
    for (std::uint32_t t = 0; t < tokens.size(); ++t) {
        std::uint32_t gram = load4(tokens[t].data());
        by_prefix[gram].push_back(t);
        may_start[slot(gram)] = true;
    }

    std::vector<std::vector<std::uint32_t>> hits(tokens.size());
    for (std::uint32_t ci = 0; ci < candidates.size(); ++ci) {
        const std::string& path = candidates[ci].relative_path_lower;
        for (std::size_t i = 0; i + 4 <= path.size(); ++i) {
            std::uint32_t gram = load4(path.data() + i);
            if (!may_start[slot(gram)]) continue;
            auto bucket = by_prefix.find(gram);
            if (bucket == by_prefix.end()) continue;
            for (std::uint32_t t : bucket->second) {
                const std::string& token = tokens[t];
                if (token.size() > path.size() - i || std::memcmp(path.data() + i, token.data(), token.size()) != 0)
                    continue;
                if (hits[t].empty() || hits[t].back() != ci) hits[t].push_back(ci);
            }
        }
    }

    std::vector<std::uint32_t> found;
    for (std::size_t e = 0; e < catalog.size(); ++e) {
        if (!plans[e]) continue;
        const Plan& plan = *plans[e];
        found.clear();
        for (std::uint32_t t : plan.tokens) found.insert(found.end(), hits[t].begin(), hits[t].end());
        if (found.empty()) continue;
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        std::vector<const ScanCandidate*> matched;
        for (std::uint32_t ci : found)
            if (candidate_passes_root_rule(plan.script, candidates[ci])) matched.push_back(&candidates[ci]);
        if (matched.empty()) continue;
        records.push_back(build_scanned_record(catalog[e], plan.script, roots, std::move(matched)));
    }
    return records;
}

std::vector<InstalledPluginRecord> scan_external_installs(const model::AppSettings& settings,
                                                          const std::vector<PluginCatalogEntry>& catalog) {
    auto roots = external_scan_roots(settings);
    if (roots.empty()) return {};
    auto candidates = collect_scan_candidates(roots);
    return match_external_installs(roots, candidates, catalog);
}

}  // namespace velkin::installs
