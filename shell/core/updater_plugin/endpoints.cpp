#include "updater_plugin/endpoints.h"

#include <shell/url.h>

namespace shell {

std::optional<std::uint64_t> read_number_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace shell

namespace shell::detail {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::expected<std::string, std::string> string_member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::string();
    if (!it->is_string())
        return std::unexpected("invalid type: " + describe_json_value(*it) + ", expected a string");
    return it->get<std::string>();
}

} // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(const Json& settings) {
    UpdaterSettings out;
    if (settings.is_null()) return out;
    if (!settings.is_object())
        return std::unexpected("invalid type: " + describe_json_value(settings) +
                               ", expected struct Config");
    if (auto list = settings.find("endpoints"); list != settings.end()) {
        if (!list->is_array())
            return std::unexpected("invalid type: " + describe_json_value(*list) +
                                   ", expected a sequence");
        for (const auto& entry : *list) {
            if (!entry.is_string())
                return std::unexpected("invalid type: " + describe_json_value(entry) +
                                       ", expected a string");
            auto url = parse_url(entry.get<std::string>());
            if (!url) return std::unexpected(url.error());
            if (url->scheme != "https") return std::unexpected(std::string(insecure_endpoint_text));
            out.endpoints.push_back(url->href);
        }
    }
    auto pubkey = string_member(settings, "pubkey");
    if (!pubkey) return std::unexpected(pubkey.error());
    out.pubkey = *pubkey;
    if (auto windows = settings.find("windows");
        windows != settings.end() && windows->is_object()) {
        auto mode = string_member(*windows, "installMode");
        if (!mode) return std::unexpected(mode.error());
        if (!mode->empty()) out.install_mode = *mode;
    }
    return out;
}

std::string encode_version_for_url(std::string_view version) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string fill_endpoint(std::string_view url, const Updater& updater) {
    std::string text(url);
    std::string version = encode_version_for_url(semver_to_string(updater.current_version));
    const std::pair<std::string_view, std::string_view> values[] = {
        {"current_version", version},
        {"target", updater.target},
        {"arch", updater.arch},
        {"bundle_type", updater.bundle_type},
    };
    for (const auto& [name, value] : values)
        replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
    for (const auto& [name, value] : values)
        replace_all(text, "{{" + std::string(name) + "}}", value);
    return text;
}

std::vector<std::string> platform_keys(const Updater& updater) {
    std::vector<std::string> keys;
    if (!updater.bundle_type.empty() && updater.bundle_type != "unknown")
        keys.push_back(updater.target + "-" + updater.arch + "-" + updater.bundle_type);
    keys.push_back(updater.target + "-" + updater.arch);
    return keys;
}

} // namespace shell::detail
