/*
 * Picks the GitHub release a catalog entry points to and ranks its assets for the target platform
 * and architecture. derive_release_repo and derive_release_tag read the entry's fields and links,
 * release_request_url builds the API address, and resolve_github_release fetches and parses the
 * release before build_release_info scores each asset through score_asset. An asset is refused
 * when its type is unknown, when it looks like a source archive, or when its score ends at zero or
 * less. The rest become candidates sorted best first: the first is selected, the others are kept
 * as alternatives, and every decision is logged.
 */
#include "installs/sources/release.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/log.hpp"
#include "installs/progress.hpp"
#include "installs/sources/download_links.hpp"
#include "installs/sources/fetch.hpp"
#include "model/text.hpp"
#include "platform/http.hpp"
#include "platform/url.hpp"

namespace velkin::installs {

namespace hosts = platform::http::hosts;
using platform::parse_url;
using platform::Url;
using platform::url_path_segments;

using text::contains;
using text::ends_with;
using text::join;

using model::PackageFileType;
using model::PackageInstallType;

namespace {

// Words are matched as substrings of the lower-cased name, not as whole words; "win64" is in both
// this list and kX64Words, so such a name earns both bonuses.
constexpr std::array<std::string_view, 5> kWindowsWords{"windows", "win", "win64", "win32", "msvc"};
constexpr std::array<std::string_view, 9> kOtherSystemWords{"mac",    "macos", "osx", "darwin",  "linux",
                                                            "ubuntu", "deb",   "rpm", "appimage"};
constexpr std::array<std::string_view, 5> kX64Words{"x64", "x86_64", "amd64", "64bit", "win64"};
constexpr std::array<std::string_view, 2> kArmWords{"arm64", "aarch64"};
constexpr std::array<std::string_view, 2> kSourceWords{"source", "src"};

template <std::size_t N>
bool any_word(const std::string& name, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(name, w); });
}

// Takes the lower-cased name; nullopt for any other ending, and score_asset then tries the content
// type.
std::optional<PackageFileType> type_by_name(const std::string& lower) {
    if (ends_with(lower, ".tar.gz") || ends_with(lower, ".tgz")) return PackageFileType::TarGz;
    if (ends_with(lower, ".tar.xz")) return PackageFileType::TarXz;
    if (ends_with(lower, ".zip")) return PackageFileType::Zip;
    if (ends_with(lower, ".exe")) return PackageFileType::Exe;
    if (ends_with(lower, ".msi")) return PackageFileType::Msi;
    if (ends_with(lower, ".pkg")) return PackageFileType::Pkg;
    if (ends_with(lower, ".dmg")) return PackageFileType::Dmg;
    if (ends_with(lower, ".deb")) return PackageFileType::Deb;
    if (ends_with(lower, ".rpm")) return PackageFileType::Rpm;
    if (ends_with(lower, ".appimage")) return PackageFileType::Appimage;
    return std::nullopt;
}

// Exact matches only; fewer types are known here than by name, as no content type yields Msi, Rpm
// or Appimage.
std::optional<PackageFileType> type_by_content(const std::optional<std::string>& ct) {
    if (!ct) return std::nullopt;
    const std::string& c = *ct;
    if (c == "application/zip" || c == "application/x-zip-compressed") return PackageFileType::Zip;
    if (c == "application/gzip" || c == "application/x-gzip") return PackageFileType::TarGz;
    if (c == "application/x-xz" || c == "application/x-tar") return PackageFileType::TarXz;
    if (c == "application/x-msdownload" || c == "application/vnd.microsoft.portable-executable")
        return PackageFileType::Exe;
    if (c == "application/vnd.apple.installer+xml") return PackageFileType::Pkg;
    if (c == "application/x-apple-diskimage") return PackageFileType::Dmg;
    if (c == "application/vnd.debian.binary-package") return PackageFileType::Deb;
    return std::nullopt;
}

bool is_archive(PackageFileType t) {
    return t == PackageFileType::Zip || t == PackageFileType::TarGz || t == PackageFileType::TarXz;
}

// Starting points before adjustments: Msi 95, Exe 92, Zip 78, tarballs 55, and every other type
// -40, so a Pkg, Dmg, Deb, Rpm or Appimage asset needs a net gain of at least 41 to be offered.
std::int32_t base_score(PackageFileType t) {
    switch (t) {
        case PackageFileType::Zip: return 78;
        case PackageFileType::TarGz: case PackageFileType::TarXz: return 55;
        case PackageFileType::Exe: return 92;
        case PackageFileType::Msi: return 95;
        default: return -40;
    }
}

// Only links whose host equals the GitHub web host count; empty path segments are dropped and
// every trailing ".git" is removed, so a path "/o/r.git/tree/x" gives ("o", "r").
std::optional<std::pair<std::string, std::string>> repo_from_link(const std::string& link) {
    auto url = parse_url(link);
    if (!url || url->host != hosts::github_web) return std::nullopt;
    std::vector<std::string> segments;
    for (auto& s : url_path_segments(*url))
        if (!s.empty()) segments.push_back(s);
    // A path naming only an owner, or nothing, names no repository.
    if (segments.size() < 2) return std::nullopt;
    std::string name = segments[1];
    while (ends_with(name, ".git")) name.resize(name.size() - 4);
    return std::make_pair(segments[0], name);
}

}  // namespace

// Order of sources: githubRepo when it contains a slash, then githubReleaseUrl, sourceUrl,
// homepageUrl and manualInstallUrl, the first link naming a repository winning; a githubRepo
// without a slash is passed over.
std::optional<std::string> derive_release_repo(const model::PluginCatalogEntry& entry) {
    if (entry.githubRepo && entry.githubRepo->find('/') != std::string::npos) {
        auto slash = entry.githubRepo->find('/');
        // Splitting at the first slash and rejoining gives githubRepo as written, any further
        // slashes included.
        return entry.githubRepo->substr(0, slash) + "/" + entry.githubRepo->substr(slash + 1);
    }
    for (const auto* link : {&entry.githubReleaseUrl, &entry.sourceUrl}) {
        if (*link)
            if (auto pair = repo_from_link(**link)) return pair->first + "/" + pair->second;
    }
    if (auto pair = repo_from_link(entry.homepageUrl)) return pair->first + "/" + pair->second;
    if (entry.manualInstallUrl)
        if (auto pair = repo_from_link(*entry.manualInstallUrl)) return pair->first + "/" + pair->second;
    return std::nullopt;
}

// An explicit githubReleaseTag wins; when githubReleaseUrl is set only it is read, and the other
// links are searched only when it is absent, taking the first that contains the web host and
// "/releases".
std::optional<std::string> derive_release_tag(const model::PluginCatalogEntry& entry) {
    if (entry.githubReleaseTag) return *entry.githubReleaseTag;
    std::optional<std::string> link = entry.githubReleaseUrl;
    if (!link) {
        std::vector<std::string> candidates;
        if (entry.sourceUrl) candidates.push_back(*entry.sourceUrl);
        candidates.push_back(entry.homepageUrl);
        if (entry.manualInstallUrl) candidates.push_back(*entry.manualInstallUrl);
        for (const auto& c : candidates) {
            if (contains(c, hosts::github_web) && contains(c, "/releases")) {
                link = c;
                break;
            }
        }
    }
    if (!link) return std::nullopt;
    auto url = parse_url(*link);
    if (!url) return std::nullopt;
    auto segments = url_path_segments(*url);
    if (segments.size() < 2) return std::nullopt;
    // The tag is the segment after the first "tag" segment: ".../o/r/releases/tag/v1.2" gives
    // "v1.2"; a link without that pair, such as ".../releases/latest", gives nullopt and the
    // latest release is asked for.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        if (segments[i] == "tag") return segments[i + 1];
    return std::nullopt;
}

// With repo "o/r" and tag "v1.2" the path is /repos/o/r/releases/tags/v1.2; without a tag it is
// /repos/o/r/releases/latest.
std::string release_request_url(const std::string& repo, const std::optional<std::string>& tag) {
    std::string url = "https://" + std::string(hosts::github_api) + "/repos/" + repo;
    return tag ? url + "/releases/tags/" + *tag : url + "/releases/latest";
}

namespace {

// An asset's score for this platform with the reasons that made it, or the
// reason it is refused outright.
struct AssetScore {
    std::optional<PackageFileType> type;
    std::int32_t score = 0;
    std::vector<std::string> reasons;
    // Set when the asset is left out; when it is empty, type is always set, which make_candidate
    // relies on.
    std::optional<std::string> refused;
};

// Worked example with no entry preferences and a size of 5 MB: "tool-win64.zip" scores Zip 78, +45
// for win64 as a Windows word, +24 for win64 as an x64 word, giving 147;
// "tool-linux-x86_64.tar.gz" scores 55 - 60 + 24 = 19, still offered but ranked below.
AssetScore score_asset(const model::PluginCatalogEntry& entry, const model::GitHubApiAsset& asset) {
    AssetScore out;
    const std::string lower = text::ascii_lower(asset.name);
    auto type = type_by_name(lower);
    // The name decides first; the content type is consulted only when the name's ending is
    // unknown.
    if (!type) type = type_by_content(asset.content_type);
    if (!type) {
        out.refused = "unsupported file type";
        return out;
    }
    out.type = type;
    bool archive_ending = ends_with(lower, ".zip") || ends_with(lower, ".tar.gz") || ends_with(lower, ".tgz") ||
                          ends_with(lower, ".tar.xz");
    // The source check looks at the name's ending, not at the type found, so "tool-src.zip" is
    // refused while a source-named .exe is scored normally.
    if (any_word(lower, kSourceWords) && archive_ending) {
        out.refused = "looks like a source-code archive";
        return out;
    }
    std::int32_t& score = out.score;
    std::vector<std::string>& reasons = out.reasons;
    score = base_score(*type);
    if (any_word(lower, kWindowsWords)) {
        score += 45;
        reasons.push_back("matched " + std::string(kPlatformWord));
    }
    std::vector<std::string> others;
    // Every other-system word found is named in the reason, but the penalty is -60 once however
    // many appear.
    for (auto w : kOtherSystemWords)
        if (contains(lower, w)) others.emplace_back(w);
    if (!others.empty()) {
        score -= 60;
        reasons.push_back("mentions " + join(others, ", "));
    }
    // Arm words are penalised only when no x64 word matched, and that -35 adds no reason.
    if (any_word(lower, kX64Words)) {
        score += 24;
        reasons.push_back("matched " + std::string(kArchWord));
    } else if (any_word(lower, kArmWords)) {
        score -= 35;
    }
    // Patterns are compared lower-cased as substrings; each matching pattern adds 16, so two
    // matches add 32, and empty patterns are ignored.
    for (const auto& pattern : entry.preferredAssetPatterns) {
        if (!pattern.empty() && contains(lower, text::ascii_lower(pattern))) {
            score += 16;
            reasons.push_back("matched preferred pattern " + pattern);
        }
    }
    // +14 when the entry's fallback install type agrees with the file type: Archive with zip or
    // tarballs, External with any other type.
    if (entry.fallbackInstallType &&
        ((*entry.fallbackInstallType == PackageInstallType::Archive && is_archive(*type)) ||
         (*entry.fallbackInstallType == PackageInstallType::External && !is_archive(*type)))) {
        score += 14;
        reasons.push_back("matched plugin install preference");
    }
    // Any stated size under 20000 loses 25, a size of 0 included.
    if (asset.size < 20000) {
        score -= 25;
        reasons.push_back("very small asset");
    }
    // A refused score carries its reasons as the refusal; with none, as for a bare "tool.dmg" at
    // -40, the generic text is used.
    if (score <= 0)
        out.refused = reasons.empty() ? std::string("did not match this OS safely") : join(reasons, "; ");
    return out;
}

model::ReleaseAssetCandidate make_candidate(const model::GitHubApiAsset& asset, const AssetScore& scored) {
    const PackageFileType type = *scored.type;
    model::ReleaseAssetCandidate c;
    c.name = asset.name;
    c.downloadUrl = asset.browser_download_url;
    c.fileType = type;
    // Archive types install as Archive, every other type as External, and the label follows the
    // same split.
    c.installType = is_archive(type) ? PackageInstallType::Archive : PackageInstallType::External;
    c.label = is_archive(type) ? "GitHub release archive" : "GitHub release installer";
    c.score = scored.score;
    // Only a positive size is a length to hold the download to.
    if (asset.size > 0) c.statedSize = asset.size;
    c.reason = "best match for " + std::string(kPlatformWord) + " " + std::string(kArchWord);
    if (!scored.reasons.empty()) c.reason += ": " + join(scored.reasons, ", ");
    return c;
}

}  // namespace

model::GitHubReleaseInfo build_release_info(const model::PluginCatalogEntry& entry, const std::string& repo,
                                            const model::GitHubApiRelease& release) {
    model::GitHubReleaseInfo info;
    info.repo = repo;
    // A release without a name is labelled by its tag.
    info.releaseName = release.name ? *release.name : release.tag_name;
    info.tagName = release.tag_name;
    info.releaseUrl = release.html_url;
    info.publishedAt = release.published_at;

    log::info(kLogTarget, "github assets found: plugin=" + entry.id + " repo=" + repo +
                                     " count=" + std::to_string(release.assets.size()));
    std::vector<model::ReleaseAssetCandidate> candidates;
    for (const auto& asset : release.assets) {
        AssetScore scored = score_asset(entry, asset);
        if (scored.refused) {
            log::info(kLogTarget,
                      "github asset rejected: plugin=" + entry.id + " asset=" + asset.name + " reason=" + *scored.refused);
            info.rejectedAssets.push_back({asset.name, std::move(*scored.refused)});
            continue;
        }
        candidates.push_back(make_candidate(asset, scored));
    }
    // Highest score first; equal scores are ordered by name, so the choice does not follow the
    // API's asset order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.name < b.name;
    });
    // With no candidate, selectedAsset and alternativeAssets are left as constructed and every
    // asset appears in rejectedAssets.
    if (!candidates.empty()) {
        info.selectedAsset = candidates.front();
        info.alternativeAssets.assign(candidates.begin() + 1, candidates.end());
        log::info(kLogTarget, "github selected asset: plugin=" + entry.id + " asset=" + candidates.front().name +
                                         " reason=" + candidates.front().reason);
    }
    return info;
}

// No derivable repository means no request and an empty result, not an error.
Result<std::optional<model::GitHubReleaseInfo>> resolve_github_release(const model::PluginCatalogEntry& entry,
                                                                       const CancelFlag& cancel) {
    auto repo = derive_release_repo(entry);
    if (!repo) return std::optional<model::GitHubReleaseInfo>();
    const std::string url = release_request_url(*repo, derive_release_tag(entry));
    log::info(kLogTarget, "github release fetched: plugin=" + entry.id + " repo=" + *repo + " url=" + url);

    platform::http::Request request;
    request.url = url;
    request.user_agent = std::string(kGitHubUserAgent);
    request.total_timeout = std::chrono::seconds(30);
    request.public_https_only = true;
    // The canceled callback is installed only for a non-null flag, and the lambda holds its own
    // copy of it.
    if (cancel) request.canceled = [cancel] { return cancel->load(); };
    auto reply = platform::http::fetch(std::move(request), 16ull << 20);
    if (!reply) {
        // A canceled error is passed through unchanged so callers can tell it apart; every other
        // error becomes a network error with the same detail.
        if (reply.error().kind() == AppError::Kind::Canceled) return reply.error();
        return AppError::network(reply.error().detail());
    }
    const auto& head = reply.value().head;
    // Only final statuses 400 to 599 are rejected here; any other status goes on to parsing.
    if (head.status >= 400 && head.status <= 599) return AppError::network(status_error_text(head.status, head.final_url));
    // A list that does not read is refused whole, naming the host asked
    // (the address as written, never an override's) and the reader's words.
    auto release = model::read_text<model::GitHubApiRelease>(reply.value().body);
    if (!release) {
        const auto asked = parse_url(url);
        return AppError::network("the release list from " + (asked ? asked->host : url) +
                                 " does not read: " + text::escape_controls(release.error().detail()));
    }
    // requestUrl is filled after build_release_info, which leaves it unset.
    model::GitHubReleaseInfo info = build_release_info(entry, *repo, release.value());
    info.requestUrl = url;
    return std::optional<model::GitHubReleaseInfo>(std::move(info));
}

}  // namespace velkin::installs
