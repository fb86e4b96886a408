#pragma once
// Semantic versions (semver.org 2.0.0): parsing by its grammar and ordering
// by its precedence rules. Small enough to keep here; no packaged library
// offers it for C++.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::model {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers; empty for a release
    std::vector<std::string> build;  // build metadata; ignored by precedence

    // Exactly MAJOR.MINOR.PATCH[-PRE][+BUILD]: no leading zeros in numbers,
    // no empty identifiers, no surrounding text. nullopt otherwise.
    static std::optional<SemVer> parse(std::string_view text);

    std::string to_string() const;
};

// Precedence: numbers first, then a release above its pre-releases, then the
// pre-release identifiers one by one (numeric below alphanumeric, numbers by
// value, text by ASCII order, more identifiers above fewer). Build metadata
// never counts, so 1.0.0+a and 1.0.0+b compare equal.
std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b);

inline bool semver_at_least(const SemVer& v, const SemVer& floor) { return semver_precedence(v, floor) >= 0; }

}  // namespace velkin::model
