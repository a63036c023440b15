#pragma once
// Semantic versions (semver.org 2.0.0): parsing, canonical text and precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;   // pre-release identifiers, in order
    std::vector<std::string> build; // build-metadata identifiers, in order
};

// Strict semver 2.0.0 grammar: no leading "v", no leading zeros in numeric parts.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Canonical text: "1.6.0-korvel.5", "+build" appended when present.
std::string semver_to_string(const SemVer& v);

// Precedence of semver.org section 11; build metadata is compared last (as text identifiers)
// so that the order is total, and equal only when every part is equal.
std::strong_ordering semver_compare(const SemVer& a, const SemVer& b);

// Equality of every part, build metadata included.
bool semver_equal(const SemVer& a, const SemVer& b);

} // namespace shell
