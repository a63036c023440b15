#include "acl/gate.h"

#include "acl/glob.h"
#include "acl/url_pattern.h"

#include <regex>

namespace shell::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

GateResult refuse(std::string_view command) {
    return {Decision::Refuse, {}, {}, "Command " + std::string(command) + " not allowed by ACL"};
}

// An empty list matches no label, so a grant needs a fitting pattern in its webview list or its
// window list to apply.
bool any_label_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
    for (const auto& p : patterns)
        if (p.compiled && glob_matches(*p.compiled, label)) return true;
    return false;
}

// Who calls: the application's own content, or another page (whose address may not even parse).
struct Caller {
    bool local = false;
    std::optional<Url> page;
};

// Origins do not overlap: a remote grant does not cover the application's own pages, and a local
// grant covers nothing else. After the origin fits, either the webview label or the window label
// is enough.
bool grant_applies(const CommandGrant& grant, const Caller& caller, const CallSite& site) {
    const auto* remote = std::get_if<RemoteOrigin>(&grant.origin);
    const bool origin_fits = remote ? !caller.local && caller.page && remote->pattern &&
                                          url_pattern_matches(*remote->pattern, *caller.page)
                                    : caller.local;
    return origin_fits && (any_label_matches(grant.webview_patterns, site.webview_label) ||
                           any_label_matches(grant.window_patterns, site.window_label));
}

bool any_grant_applies(const PagePermissionTable& table, std::string_view command,
                       const Caller& caller, const CallSite& site) {
    auto it = table.find(std::string(command));
    if (it == table.end()) return false;
    for (const auto& grant : it->second)
        if (grant_applies(grant, caller, site)) return true;
    return false;
}

std::optional<std::uint16_t> effective_port(const Url& u) {
    return u.port ? u.port : default_port(u.scheme);
}

// An opener rule: {"url": glob, "app"?: true | false | name}.
bool rule_matches(const nlohmann::json& rule, std::string_view url,
                  const std::optional<std::string>& with) {
    if (!rule.is_object()) return false;
    auto u = rule.find("url");
    if (u == rule.end() || !u->is_string()) return false;
    auto glob = compile_glob(u->get_ref<const std::string&>());
    if (!glob || !glob_matches(*glob, url)) return false;
    auto app = rule.find("app");
    // Without "app", or with false, the rule covers only calls that name no application. With true
    // it covers calls with or without one, and a string must equal the requested name exactly.
    if (app == rule.end() || (app->is_boolean() && !app->get<bool>())) return !with;
    if (app->is_boolean()) return true;
    return app->is_string() && with && *with == app->get_ref<const std::string&>();
}

} // namespace

// The shell serves no content of its own (no local scheme), so only the frontend origin is.
bool is_local_page(const Url& frontend, const Url& page) {
    return page.scheme == frontend.scheme && page.host == frontend.host &&
           effective_port(page) == effective_port(frontend);
}

bool is_local_page(const Url& frontend, std::string_view page_url) {
    // An address that does not parse is not local.
    auto page = parse_url(page_url);
    return page && is_local_page(frontend, *page);
}

GateResult decide_command(const PagePermissionSet& set, const Url& frontend, const CallSite& site,
                          std::string_view command) {
    // An address that does not parse is a Remote call that fits no pattern.
    Caller caller;
    if (auto parsed = parse_url(site.page_url)) {
        // Classified before the move below, which empties parsed.
        caller.local = is_local_page(frontend, *parsed);
        caller.page = std::move(*parsed);
    }

    if (!command.starts_with(kPluginPrefix)) {
        // Without an app manifest, local pages may call application commands with no grant lookup;
        // remote pages still need a grant.
        if (caller.local && !set.has_app_manifest)
            return {Decision::AppCommand, {}, std::string(command), {}};
        if (!any_grant_applies(set.denied_commands, command, caller, site) &&
            any_grant_applies(set.allowed_commands, command, caller, site))
            return {Decision::AppCommand, {}, std::string(command), {}};
        return refuse(command);
    }
    // The tables are searched by the full name, prefix included, so this check comes before the
    // name is split. For "plugin:opener|open_url" the result is plugin "opener" and command
    // "open_url"; a name without a bar is refused even when granted.
    if (any_grant_applies(set.denied_commands, command, caller, site) ||
        !any_grant_applies(set.allowed_commands, command, caller, site))
        return refuse(command);
    auto rest = command.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return refuse(command);
    return {
        Decision::Plugin, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1)), {}};
}

std::expected<void, std::string> opener_scope_allows(const PagePermissionSet& set,
                                                     std::string_view url,
                                                     std::optional<std::string> with) {
    auto refused = [&] {
        std::string text = "Not allowed to open url " + std::string(url);
        if (with) text += " with " + *with;
        return std::unexpected(std::move(text));
    };
    auto scope = set.global_scopes.find("opener");
    if (scope == set.global_scopes.end()) return refused();
    for (const auto& rule : scope->second.deny)
        if (rule_matches(rule, url, with)) return refused();
    for (const auto& rule : scope->second.allow)
        if (rule_matches(rule, url, with)) return {};
    return refused();
}

// At least one character must follow the first word character, so "tel:1" fails. "tel:12" passes
// because the word part gives back its last character to the final ".+".
bool shell_open_allowed(std::string_view target) {
    // \w spelled out: std::regex's \w follows the locale, the pattern means ASCII word characters.
    static const std::regex pattern(
        "^((mailto:[A-Za-z0-9_]+)|(tel:[A-Za-z0-9_]+)|(https?://[A-Za-z0-9_]+)).+",
        std::regex::ECMAScript);
    // The outcome is settled by the first ten characters ("https://", one word character, one
    // more character); cutting the text keeps the regex engine's recursion bounded however long
    // a page's address is.
    constexpr std::size_t kDecidingPrefix = 64;
    auto head = target.substr(0, kDecidingPrefix);
    return std::regex_search(head.begin(), head.end(), pattern);
}

} // namespace shell::acl
