#include "lib/policies.h"

#include "app_context.h"

namespace korvel {

std::string_view chat_host() {
    constexpr std::string_view scheme = "https://";
    // Checked at compile time because the next line cuts by length and would otherwise drop the
    // wrong characters.
    static_assert(APP_ORIGIN.starts_with(scheme));
    // Everything after the scheme is taken as the host, so APP_ORIGIN must carry no port, path or
    // trailing slash, or the comparison in is_app_url stops matching.
    return APP_ORIGIN.substr(scheme.size());
}

namespace {

// The parser leaves the port out when it is the scheme's default.
bool on_chat_host(const shell::Url& url, std::string_view scheme) {
    return url.scheme == scheme && url.host && *url.host == chat_host() && !url.port;
}

} // namespace

bool is_app_url(const shell::Url& url) {
    return on_chat_host(url, "https");
}

std::optional<std::string> https_address(const shell::Url& target) {
    if (!on_chat_host(target, "http")) return std::nullopt;
    std::string out = "https://" + *target.host + target.path;
    if (target.query) out += "?" + *target.query;
    if (target.fragment) out += "#" + *target.fragment;
    return out;
}

NavigationDecision classify_navigation(const shell::Url& target) {
    const auto& s = target.scheme;
    // Nothing serves "mirel:" here, and a data: document in the top frame would be a page of
    // no origin in the chat's window.
    if (s == "about" || is_app_url(target)) return NavigationDecision::allow;
    if (https_address(target)) return NavigationDecision::upgrade;
    if (s == "http" || s == "https" || s == "mailto") return NavigationDecision::open_externally;
    return NavigationDecision::refuse;
}

bool on_navigation(shell::App& app, const shell::Url& target) {
    switch (classify_navigation(target)) {
    case NavigationDecision::allow:
        return true;
    case NavigationDecision::upgrade:
        // The user stays in the app, on the chat origin itself.
        if (auto https = shell::parse_url(*https_address(target)))
            if (auto window = shell::find_main_window(app, "main"))
                (void)shell::main_window_navigate(*window, *https);
        return false;
    case NavigationDecision::open_externally:
        // Whether a handler took it or not, the web view stays on its page.
        (void)shell::open_with_system_handler(app, target.href);
        return false;
    case NavigationDecision::refuse:
        return false;
    }
    return false;
}

shell::Url permission_page_url(const std::expected<std::string, std::string>& current) {
    if (current) {
        if (auto parsed = shell::parse_url(*current)) return *parsed;
    }
    if (auto origin = shell::parse_url(APP_ORIGIN)) return *origin;
    if (auto blank = shell::parse_url("about:blank")) return *blank;
    shell::Url blank; // the parser refused even this: the same URL by hand
    blank.scheme = "about";
    blank.path = "blank";
    blank.href = "about:blank";
    return blank;
}

shell::PermissionResponse decide_permission(const shell::Url& page, shell::PermissionKind kind) {
    using K = shell::PermissionKind;
    // Tested before the kind, so a foreign page is denied even the kinds that would otherwise fall
    // to the default handling.
    if (!is_app_url(page)) return shell::PermissionResponse::deny;
    switch (kind) {
    case K::microphone:
    case K::camera:
    case K::notifications:
    case K::media:
        return shell::PermissionResponse::allow;
    default:
        // Nothing is granted beyond the four above; the web view's own handling decides.
        return shell::PermissionResponse::default_;
    }
}

shell::PermissionResponse decide_permission(const shell::Window& webview,
                                            shell::PermissionKind kind) {
    return decide_permission(permission_page_url(shell::current_webview_url(webview)), kind);
}

} // namespace korvel
