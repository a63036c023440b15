// Interim reader until the full WHATWG parser lands: scheme, host, port, path, query, fragment.
#include <algorithm>
#include <shell/url.h>

namespace shell {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
    Url u;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::unexpected(std::string("relative URL without a base"));
    u.scheme = std::string(text.substr(0, colon));
    std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = text.substr(colon + 1);
    if (auto h = rest.find('#'); h != std::string_view::npos) {
        u.fragment = std::string(rest.substr(h + 1));
        rest = rest.substr(0, h);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string host(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto p = host.rfind(':'); p != std::string::npos) {
            int port = std::atoi(host.c_str() + p + 1);
            host.resize(p);
            if (default_port(u.scheme) != port) u.port = static_cast<std::uint16_t>(port);
        }
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        u.host = host;
        u.path = rest.empty() ? "/" : std::string(rest);
    } else {
        u.path = std::string(rest);
    }
    u.href = u.scheme + ":" +
             (u.host ? "//" + *u.host + (u.port ? ":" + std::to_string(*u.port) : "") : "") +
             u.path + (u.query ? "?" + *u.query : "") + (u.fragment ? "#" + *u.fragment : "");
    return u;
}

} // namespace shell
