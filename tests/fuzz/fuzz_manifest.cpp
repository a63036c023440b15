// Release manifests come from the update server; version texts from it and from the cache file.
#include "updater/desktop_version.h"
#include "updater_plugin/endpoints.h"
#include "updater_plugin/release_manifest.h"

#include <cstddef>
#include <cstdint>
#include <shell/updater.h>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace shell::detail;
    if (auto json = parse_manifest_json(text))
        if (auto manifest = read_release_manifest(*json))
            (void)select_download(*manifest, {"linux-x86_64-appimage", "linux-x86_64"});
    (void)check_rfc3339(text);
    (void)encode_version_for_url(text);
    (void)shell::read_number_text(text);
    (void)korvel::parse_desktop_version(text);
    // Two version texts: the input split at its first line feed.
    auto cut = text.find('\n');
    auto first = text.substr(0, cut);
    auto second = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    bool forward = korvel::is_newer_version(first, second);
    bool backward = korvel::is_newer_version(second, first);
    // Parsed versions never order both ways.
    if (forward && backward && korvel::parse_desktop_version(first) &&
        korvel::parse_desktop_version(second))
        __builtin_trap();
    return 0;
}
