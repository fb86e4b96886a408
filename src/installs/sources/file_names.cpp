#include "installs/sources/file_names.hpp"

namespace velkin::installs {

namespace {

std::string reduce(std::string_view raw) {
    // Only the last component of anything that looks like a path.
    auto sep = raw.find_last_of("/\\");
    if (sep != std::string_view::npos) raw = raw.substr(sep + 1);
    std::string name;
    for (char c : raw) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) continue;
        name += c;
    }
    std::size_t lead = 0;
    while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
    name.erase(0, lead);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > kMaxFileNameBytes) {
        std::string ext;
        auto dot = name.rfind('.');
        if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
        std::size_t keep = kMaxFileNameBytes - ext.size();
        // Never cut a UTF-8 character in two.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + ext;
    }
    return name;
}

}  // namespace

std::string safe_file_name(std::string_view raw, std::string_view fallback) {
    std::string name = reduce(raw);
    if (name.empty()) name = reduce(fallback);
    if (name.empty()) name = "package";
    return name;
}

std::optional<std::filesystem::path> join_file_name(const std::filesystem::path& folder, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return folder / std::string(name);
}

}  // namespace velkin::installs
