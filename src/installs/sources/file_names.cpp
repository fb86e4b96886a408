#include "installs/sources/file_names.hpp"

namespace velkin::installs {

namespace {

// Leading dots and blanks hide a file or make it "." or ".."; trailing
// blanks are dropped by some tools.
void trim(std::string& name) {
    std::size_t lead = 0;
    while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
    name.erase(0, lead);
    while (!name.empty() && name.back() == ' ') name.pop_back();
}

// At most `limit` bytes of `s`, never cutting a UTF-8 character in two.
std::string_view head(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t keep = limit;
    while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
    return s.substr(0, keep);
}

// `stand_in` replaces the part before the extension when the cut leaves
// nothing of it, so a long name never shrinks to its extension alone.
std::string reduce(std::string_view raw, std::string_view stand_in) {
    // Only the last component of anything that looks like a path.
    auto sep = raw.find_last_of("/\\");
    if (sep != std::string_view::npos) raw = raw.substr(sep + 1);
    std::string name;
    for (char c : raw) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) continue;
        name += c;
    }
    trim(name);
    if (name.size() > kMaxFileNameBytes) {
        std::string ext;
        auto dot = name.rfind('.');
        if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
        std::string stem(head(name, kMaxFileNameBytes - ext.size()));
        if (stem.empty()) stem = head(stand_in, kMaxFileNameBytes - ext.size());
        name = stem + ext;
        trim(name);
    }
    return name;
}

}  // namespace

std::string safe_file_name(std::string_view raw, std::string_view fallback) {
    std::string stand_in = reduce(fallback, "package");
    if (stand_in.empty()) stand_in = "package";
    std::string name = reduce(raw, stand_in);
    if (name.empty()) name = stand_in;
    return name;
}

std::optional<std::filesystem::path> join_file_name(const std::filesystem::path& folder, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return folder / std::string(name);
}

}  // namespace velkin::installs
