/*
 * Parses, prints and orders version strings of the form major.minor.patch, with optional
 * pre-release and build parts. parse splits off the build part at the first '+', then the
 * pre-release at the first '-' of what remains, checks the three numbers and fills a SemVer;
 * to_string joins the parts back. semver_precedence orders two parsed versions and ignores build
 * identifiers.
 */
#include "model/semver.hpp"

#include <algorithm>
#include <limits>

namespace velkin::model {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (s.empty() || !all_digits(s)) return std::nullopt;
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Dot-separated identifiers; `numeric_rule` rejects leading zeros in
// all-digit identifiers (pre-release only).
bool parse_identifiers(std::string_view s, bool numeric_rule, std::vector<std::string>& out) {
    for (;;) {
        auto dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        if (id.empty()) return false;
        for (char c : id)
            if (!is_ident_char(c)) return false;
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

// All-digit identifiers rank below the others. Two numbers compare by length and then by digits,
// so "9" < "10"; other identifiers compare bytewise, so "Z" < "a".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    std::string_view pre, build;
    bool has_pre = false, has_build = false;
    // The '+' split comes first, so a '-' inside build data stays there. Example: "1.2.3-rc.1+b-5"
    // gives build "b-5", pre "rc.1" and core "1.2.3".
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = parse_number(core.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    if (has_pre && !parse_identifiers(pre, true, v.pre)) return std::nullopt;
    if (has_build && !parse_identifiers(build, false, v.build)) return std::nullopt;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
    for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
    return s;
}

std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release outranks any pre-release with the same numbers, so 1.0.0 > 1.0.0-alpha. If all
    // shared identifiers are equal, the version with more identifiers ranks higher, so 1.0.0-alpha
    // < 1.0.0-alpha.1.
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    if (a.pre.empty()) return std::strong_ordering::greater;
    if (b.pre.empty()) return std::strong_ordering::less;
    std::size_t n = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
    return a.pre.size() <=> b.pre.size();
}

}  // namespace velkin::model
