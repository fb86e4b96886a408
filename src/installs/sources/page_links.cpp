/*
 * Turns an HTML download page into an ordered list of candidate links and sorts a response into a
 * package kind. collect_page_links scans quoted href and src values, resolves them against the
 * page, adds the plain links that extract_http_links finds in the text, drops duplicates and hands
 * the list to sort_download_links. classify_resource_package decides by file name before content
 * type, and archive_file_type gives a package file type only for the three archive kinds.
 */
#include "installs/sources/page_links.hpp"

#include <unordered_set>

#include "installs/sources/download_links.hpp"
#include "model/text.hpp"

namespace velkin::installs {

using text::contains;
using text::ends_with;

// Four passes, one per attribute and quote kind; the literal pattern allows no spaces around '=',
// a value runs to the next quote of the same kind, and a missing closing quote ends that pass.
std::vector<std::string> collect_page_links(const Url& page, std::string_view text) {
    std::vector<std::string> found;
    for (std::string_view attr : {"href", "src"}) {
        for (char quote : {'"', '\''}) {
            std::string pattern = std::string(attr) + "=" + quote;
            std::size_t pos = 0;
            for (;;) {
                auto at = text.find(pattern, pos);
                if (at == std::string_view::npos) break;
                auto start = at + pattern.size();
                auto end = text.find(quote, start);
                if (end == std::string_view::npos) break;
                std::string_view value = text.substr(start, end - start);
                pos = end + 1;
                // Fragment-only values and mailto:, javascript: and data: values are skipped;
                // these prefix tests are case-sensitive.
                if (!value.empty() && value[0] == '#') continue;
                if (value.rfind("mailto:", 0) == 0 || value.rfind("javascript:", 0) == 0 || value.rfind("data:", 0) == 0)
                    continue;
                if (auto resolved = parse_url(value, &page)) found.push_back(resolved->href());
                else if (value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0) found.emplace_back(value);
            }
        }
    }
    for (auto& l : extract_http_links(text)) found.push_back(std::move(l));
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // The first occurrence wins and empty strings are dropped: "a", "", "b", "a" leaves "a", "b"
    // before sorting.
    for (auto& l : found)
        if (!l.empty() && seen.insert(l).second) out.push_back(std::move(l));
    sort_download_links(out);
    return out;
}

ResourcePackageKind classify_resource_package(std::string_view file_name, const std::optional<std::string>& content_type) {
    const std::string n = text::ascii_lower(file_name);
    // The name is lower-cased and the two-part endings are tested first, so "Tool.TAR.GZ" is
    // TarGz.
    if (ends_with(n, ".tar.gz") || ends_with(n, ".tgz")) return ResourcePackageKind::TarGz;
    if (ends_with(n, ".tar.xz")) return ResourcePackageKind::TarXz;
    if (ends_with(n, ".zip")) return ResourcePackageKind::Zip;
    for (std::string_view ext : {".exe", ".msi", ".pkg", ".dmg", ".deb", ".rpm", ".appimage"})
        if (ends_with(n, ext)) return ResourcePackageKind::Installer;
    if (ends_with(n, ".lua") || ends_with(n, ".py")) return ResourcePackageKind::Script;
    if (!content_type) return ResourcePackageKind::Unrecognised;
    const std::string& c = *content_type;
    // Content types must match exactly, so a value with parameters such as "application/zip;
    // charset=binary" matches none and ends Unrecognised.
    if (c == "application/zip" || c == "application/x-zip-compressed") return ResourcePackageKind::Zip;
    if (c == "application/gzip" || c == "application/x-gzip") return ResourcePackageKind::TarGz;
    if (c == "application/x-xz" || c == "application/x-tar") return ResourcePackageKind::TarXz;
    for (std::string_view t : {"application/x-msi", "application/x-msdownload", "application/vnd.microsoft.portable-executable",
                               "application/x-apple-diskimage", "application/vnd.apple.installer+xml",
                               "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.rpm"})
        if (c == t) return ResourcePackageKind::Installer;
    return ResourcePackageKind::Unrecognised;
}

std::optional<model::PackageFileType> archive_file_type(ResourcePackageKind kind) {
    switch (kind) {
        case ResourcePackageKind::Zip: return model::PackageFileType::Zip;
        case ResourcePackageKind::TarGz: return model::PackageFileType::TarGz;
        case ResourcePackageKind::TarXz: return model::PackageFileType::TarXz;
        default: return std::nullopt;
    }
}

}  // namespace velkin::installs
