// Feeds arbitrary text to the URL parser, the URL-pattern compiler and the glob matcher. Beyond
// not crashing, a parsed URL's serialisation must parse back to itself.
#include "acl/glob.h"
#include "acl/url_pattern.h"

#include <cstddef>
#include <cstdint>
#include <shell/url.h>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto url = shell::parse_url(text);
    if (url) {
        auto again = shell::parse_url(url->href);
        if (!again || again->href != url->href) __builtin_trap();
    }

    // The first line is a pattern, the rest the address or label it is matched against.
    const auto newline = text.find('\n');
    const auto pattern_text = text.substr(0, newline);
    const auto subject = newline == std::string_view::npos ? text : text.substr(newline + 1);
    if (auto pattern = shell::acl::compile_url_pattern(pattern_text))
        (void)shell::acl::url_pattern_matches(*pattern, subject);
    if (auto glob = shell::acl::compile_glob(pattern_text))
        (void)shell::acl::glob_matches(*glob, subject);
    return 0;
}
