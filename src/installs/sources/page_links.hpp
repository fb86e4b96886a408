#pragma once
// What an official download page offers: the candidate links of an HTML page,
// and what kind of package a response is by its file name or content type.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.hpp"
#include "model/enums.hpp"

namespace velkin::installs {

using platform::Url;

// href and src values (resolved against the page) and the plain links of the
// text, once each, in download link order.
std::vector<std::string> collect_page_links(const Url& page, std::string_view text);

enum class ResourcePackageKind { Zip, TarGz, TarXz, Installer, Script, Unrecognised };

// By the lower-cased file name first, by the exact content type when the
// name decides nothing.
ResourcePackageKind classify_resource_package(std::string_view file_name, const std::optional<std::string>& content_type);

// The package file type of an archive kind.
std::optional<model::PackageFileType> archive_file_type(ResourcePackageKind kind);

}  // namespace velkin::installs
