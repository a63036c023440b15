#pragma once
// The client's own reading and order of desktop version texts ("1.6.0-korvel.5"). It decides
// only what the update cache keeps; whether an update is offered is the updater's precedence.
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

struct DesktopVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::uint64_t build = 0;
    auto operator<=>(const DesktopVersion&) const = default;
};

// The text without Unicode White_Space at either end (UTF-8).
std::string_view trim_unicode_space(std::string_view text);

std::optional<DesktopVersion> parse_desktop_version(std::string_view text);

// True when candidate orders after reference; texts that do not both read as versions are
// "newer" whenever their trimmed forms differ.
bool is_newer_version(std::string_view candidate, std::string_view reference);

} // namespace korvel
