#pragma once
#include <shell/platform.h>
// The updater settings, the HTTPS rule for endpoints and the filling of endpoint templates.
#include <expected>
#include <shell/json.h>
#include <shell/updater.h>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

struct UpdaterSettings {
    std::vector<std::string> endpoints; // serialised URLs
    std::string pubkey;
    std::string install_mode = "passive";
};

inline constexpr std::string_view insecure_endpoint_text =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The "updater" plugin settings (null when there are none). Every endpoint must parse as a URL
// and use https.
std::expected<UpdaterSettings, std::string> read_updater_settings(const Json& settings);

// Control characters, DEL, "+" and bytes of 0x80 and above as %XX.
std::string encode_version_for_url(std::string_view version);

// The endpoint with its placeholders filled, percent-encoded braces first.
std::string fill_endpoint(std::string_view url, const Updater& updater);

// target-arch-bundle, then target-arch.
std::vector<std::string> platform_keys(const Updater& updater);

// The running build's values for the templates and platform keys.

} // namespace shell::detail
