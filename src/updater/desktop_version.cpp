#include "updater/desktop_version.h"

#include <shell/text.h>
#include <shell/updater.h>

namespace korvel {
namespace {

constexpr std::string_view build_separator = "-korvel.";

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        auto c = shell::utf8_decode_at(text, 0);
        if (!c || !is_white_space(c->value)) break;
        text.remove_prefix(c->length);
    }
    while (!text.empty()) {
        // The last sequence starts at most three continuation bytes before the end.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto c = shell::utf8_decode_at(text, start);
        if (!c || start + c->length != text.size() || !is_white_space(c->value)) break;
        text.remove_suffix(c->length);
    }
    return text;
}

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
    if (a && b) return *a > *b;
    return trim_unicode_space(candidate) != trim_unicode_space(reference);
}

} // namespace korvel
