#pragma once
// The page-command gate: whether a page's command is refused, goes to a plugin, or goes to the
// application's own command handler; and the opener's and the shell plugin's address checks.
// Pure functions of the permission set and the call.
#include <expected>
#include <optional>
#include <shell/permissions.h>
#include <shell/url.h>
#include <string>
#include <string_view>

namespace shell::acl {

enum class Decision { Refuse, Plugin, AppCommand };

struct GateResult {
    Decision decision = Decision::Refuse;
    std::string plugin;  // Plugin: the name between "plugin:" and '|'
    std::string command; // Plugin: the name after '|'; AppCommand: the whole name
    std::string error;   // Refuse: "Command <name> not allowed by ACL"
};

struct CallSite {
    std::string_view page_url; // the address recorded for the calling document, as text
    std::string_view window_label;
    std::string_view webview_label;
};

// The page is the application's own content: exactly the frontend URL's scheme, host and port
// (ports compared after defaulting).
bool is_local_page(const Url& frontend, const Url& page);
bool is_local_page(const Url& frontend, std::string_view page_url);

GateResult decide_command(const PagePermissionSet& set, const Url& frontend, const CallSite& site,
                          std::string_view command);

// The opener plugin's address scope: deny rules first, then allow rules ({"url": glob} objects,
// glob over the whole address, case-sensitive). Rules without "app" match only calls that name no
// application.
std::expected<void, std::string> opener_scope_allows(const PagePermissionSet& set,
                                                     std::string_view url,
                                                     std::optional<std::string> with);

// The shell plugin's open pattern "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+".
bool shell_open_allowed(std::string_view target);

} // namespace shell::acl
