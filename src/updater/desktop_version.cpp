/*
 * Reads desktop version texts into four numbers and orders them. Parsing trims Unicode white
 * space, splits off the build suffix and reads three dotted numbers from the rest.
 * is_newer_version compares two parsed versions and falls back to comparing trimmed texts when
 * either cannot be read.
 */
#include "updater/desktop_version.h"

#include <shell/updater.h>

namespace korvel {
namespace {

constexpr std::string_view build_separator = "-korvel.";

// The range ends at U+200A, so the zero-width space U+200B is not trimmed.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the UTF-8 sequence s[at, at + len), or none when it is not well formed.
std::optional<char32_t> decode(std::string_view s, std::size_t at, std::size_t len) {
    // The caller must pass an index inside s, since this byte is read before the bounds test.
    auto lead = static_cast<unsigned char>(s[at]);
    std::size_t want = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    // The length given must be the one the lead byte announces, and the sequence must not run past
    // the end of the text.
    if (want == 0 || want != len || at + len > s.size()) return std::nullopt;
    // The mask keeps the lead byte's payload bits. For E2 80 89, want is 3, the mask is 0x0F and c
    // starts at 2; the next bytes make it 0x80, then 0x2009, a thin space.
    char32_t c = want == 1 ? lead : lead & (0x7F >> want);
    for (std::size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[at + k]);
        if ((cc & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (cc & 0x3F);
    }
    return c;
}

// A byte that cannot lead a sequence gets length 1; decode then refuses it and trimming stops
// there.
std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80         ? 1
           : (lead >> 5) == 6  ? 2
           : (lead >> 4) == 14 ? 3
           : (lead >> 3) == 30 ? 4
                               : 1;
}

} // namespace

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t len = sequence_length(static_cast<unsigned char>(text[0]));
        auto c = decode(text, 0, len);
        if (!c || !is_white_space(*c)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over at most three continuation bytes to find where the last character
        // starts, so it is removed whole.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto c = decode(text, start, text.size() - start);
        if (!c || !is_white_space(*c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// "1.6.0-korvel.5" splits into core "1.6.0" and build 5; without the separator the build stays 0.
std::optional<DesktopVersion> parse_desktop_version(std::string_view text) {
    text = trim_unicode_space(text);
    DesktopVersion v;
    std::string_view core = text;
    if (auto at = text.find(build_separator); at != std::string_view::npos) {
        core = text.substr(0, at);
        // A broken build suffix reads as build 0 rather than failing the whole text.
        v.build = shell::read_number_text(text.substr(at + build_separator.size())).value_or(0);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = core.find('.');
        // Major and minor must each be followed by a dot, so "1.6" gives none.
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        auto n = shell::read_number_text(core.substr(0, dot));
        if (!n) return std::nullopt;
        *fields[i] = *n;
        core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
    }
    return v;
}

bool is_newer_version(std::string_view candidate, std::string_view reference) {
    auto a = parse_desktop_version(candidate);
    auto b = parse_desktop_version(reference);
    // Fields compare in declaration order, build last: 1.6.0-korvel.5 is newer than 1.6.0, whose
    // build is 0. Equal versions are not newer.
    if (a && b) return *a > *b;
    return trim_unicode_space(candidate) != trim_unicode_space(reference);
}

} // namespace korvel
