#pragma once
// What the main web view may show and which permissions its page gets: both rest on whether a
// URL belongs to the chat application.
#include <expected>
#include <shell/app.h>
#include <shell/url.h>
#include <shell/window.h>
#include <string>
#include <string_view>

namespace korvel {

// The host part of APP_ORIGIN.
std::string_view chat_host();

// True for a URL on the chat host (any scheme, port, path), or a host-less "about:" or "mirel:"
// URL.
bool is_app_url(const shell::Url& url);

enum class NavigationDecision { allow, open_externally, refuse };
NavigationDecision classify_navigation(const shell::Url& target);

// The navigation hook's body: true lets the web view go there. Web and mail addresses that
// leave the chat application go to the system's handler instead.
bool on_navigation(shell::App& app, const shell::Url& target);

// The page URL a permission is judged by: the web view's current address, or APP_ORIGIN when
// it cannot be had or does not parse, or "about:blank" as the last resort.
shell::Url permission_page_url(const std::expected<std::string, std::string>& current);

shell::PermissionResponse decide_permission(const shell::Url& page, shell::PermissionKind kind);
// The permission hook's body: asks the web view for its current address first.
shell::PermissionResponse decide_permission(const shell::Window& webview,
                                            shell::PermissionKind kind);

} // namespace korvel
