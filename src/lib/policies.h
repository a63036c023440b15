#pragma once
// What the main web view may show and which permissions its page gets: both rest on whether a
// URL belongs to the chat application.
#include <expected>
#include <optional>
#include <shell/app.h>
#include <shell/url.h>
#include <shell/window.h>
#include <string>
#include <string_view>

namespace korvel {

// The host part of APP_ORIGIN.
std::string_view chat_host();

// True exactly for the chat origin: https, the chat host, the default port (any path).
bool is_app_url(const shell::Url& url);
// The https address of an http URL on the chat host's default port; none for any other URL.
std::optional<std::string> https_address(const shell::Url& target);

// allow: proceeds in the web view; upgrade: the web view goes to the https address instead;
// open_externally: handed to the system handler; refuse: nothing happens.
enum class NavigationDecision { allow, upgrade, open_externally, refuse };
NavigationDecision classify_navigation(const shell::Url& target);

// The navigation hook's body: true lets the web view go there. Web and mail addresses that
// leave the chat application go to the system's handler instead; http on the chat host is
// loaded over https.
bool on_navigation(shell::App& app, const shell::Url& target);

// The page URL a permission is judged by: the web view's current address, or APP_ORIGIN when
// it cannot be had or does not parse, or "about:blank" as the last resort.
shell::Url permission_page_url(const std::expected<std::string, std::string>& current);

shell::PermissionResponse decide_permission(const shell::Url& page, shell::PermissionKind kind);
// The permission hook's body: asks the web view for its current address first.
shell::PermissionResponse decide_permission(const shell::Window& webview,
                                            shell::PermissionKind kind);

} // namespace korvel
