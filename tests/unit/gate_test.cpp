#include "acl/gate.h"

#include <gtest/gtest.h>
#include <manifests.h>
#include <permission_set.h>

namespace {

using shell::acl::Decision;

// Holds the inputs common to the gate tests. Both are built on first use and then shared, so a
// test that needs other rules has to work on a copy.
struct Gate : ::testing::Test {
    static const shell::PagePermissionSet& set() {
        static const auto s = korvel::build_page_permission_set(korvel::build_manifest_table(),
                                                                "https://desktop.korvel.example");
        return s;
    }
    static const shell::Url& frontend() {
        // The result is dereferenced without a check, so the literal must be an address that
        // parse_url accepts.
        static const auto u = *shell::parse_url("https://desktop.korvel.example/");
        return u;
    }
    // The same name fills the caller's second and third fields, so no case here can tell which of
    // the two a grant is matched against.
    static shell::acl::GateResult decide(const char* page, const char* window,
                                         const char* command) {
        return shell::acl::decide_command(set(), frontend(), {page, window, window}, command);
    }
};

// Has a path, a query and a fragment, so the admitted rows show that these play no part in
// recognising the application's own page.
constexpr const char* kApp = "https://desktop.korvel.example/channels/1?x=1#m";

TEST_F(Gate, Decisions) {
    struct Case {
        const char* page;
        const char* window;
        const char* command;
        Decision decision;
    };
    const Case cases[] = {
        // Own content: exactly the frontend origin (any path, explicit default port).
        {kApp, "main", "plugin:store|get", Decision::Plugin},
        {"https://desktop.korvel.example", "main", "plugin:store|get", Decision::Plugin},
        {"https://desktop.korvel.example:443/", "main", "plugin:event|listen", Decision::Plugin},
        {"HTTPS://DESKTOP.korvel.example/", "main", "plugin:event|listen", Decision::Plugin},
        {"https://user:pw@desktop.korvel.example/", "main", "plugin:store|get", Decision::Plugin},
        // Nothing serves the shell's own scheme here: its pages are nobody's.
        {"mirel://localhost/", "main", "plugin:window|is_visible", Decision::Refuse},
        {"mirel://other/x", "main", "plugin:opener|open_url", Decision::Refuse},
        {"mirel:index", "main", "get_versions", Decision::Refuse},
        // A call whose document is no longer current carries no address.
        {"", "main", "plugin:event|listen", Decision::Refuse},
        {"", "main", "get_versions", Decision::Refuse},
        // Grants name the window "main" only, with letter case.
        {kApp, "other", "plugin:store|get", Decision::Refuse},
        {kApp, "Main", "plugin:store|get", Decision::Refuse},
        {kApp, "", "plugin:store|get", Decision::Refuse},
        // Keys are exact.
        {kApp, "main", "plugin:Store|get", Decision::Refuse},
        {kApp, "main", "plugin:store|Get", Decision::Refuse},
        // Without the exact prefix it is an own command name (which the handler will not know).
        {kApp, "main", "Plugin:store|get", Decision::AppCommand},
        {"https://evil.example/", "main", "Plugin:store|get", Decision::Refuse},
        {kApp, "main", "plugin:store|get ", Decision::Refuse},
        {kApp, "main", "plugin:store", Decision::Refuse},
        {kApp, "main", "plugin:core:window|title", Decision::Refuse},
        // Not in the set, from every page.
        {kApp, "main", "plugin:window|set_title", Decision::Refuse},
        {kApp, "main", "plugin:shell|execute", Decision::Refuse},
        {kApp, "main", "plugin:os|hostname", Decision::Refuse},
        {kApp, "main", "plugin:opener|open_path", Decision::Refuse},
        // Six grants or three: same conditions.
        {kApp, "main", "plugin:window|title", Decision::Plugin},
        {kApp, "other", "plugin:window|title", Decision::Refuse},
        // Other origins are Remote and fit no grant.
        {"http://desktop.korvel.example/", "main", "plugin:store|get", Decision::Refuse},
        {"https://desktop.korvel.example:8443/", "main", "plugin:store|get", Decision::Refuse},
        {"wss://desktop.korvel.example/", "main", "plugin:store|get", Decision::Refuse},
        {"blob:https://desktop.korvel.example/1f2e", "main", "plugin:store|get", Decision::Refuse},
        {"https://www.desktop.korvel.example/", "main", "get_versions", Decision::Refuse},
        {"https://evil.example/", "main", "plugin:store|get", Decision::Refuse},
        {"https://desktop.korvel.example.evil/", "main", "plugin:store|get", Decision::Refuse},
        {"data:text/html,x", "main", "plugin:store|get", Decision::Refuse},
        {"about:blank", "main", "plugin:event|listen", Decision::Refuse},
        {"not a url", "main", "plugin:event|listen", Decision::Refuse},
        // The application's own commands: own content reaches the handler from any window.
        {kApp, "main", "get_versions", Decision::AppCommand},
        {kApp, "other", "get_versions", Decision::AppCommand},
        {kApp, "x", "no_such_command", Decision::AppCommand},
        {"https://desktop.korvel.example:8443/", "main", "get_versions", Decision::Refuse},
        {"http://desktop.korvel.example/", "main", "get_versions", Decision::Refuse},
        {"data:text/html,x", "main", "get_versions", Decision::Refuse},
        {"about:blank", "main", "minimise", Decision::Refuse},
    };
    for (const auto& c : cases) {
        auto r = decide(c.page, c.window, c.command);
        EXPECT_EQ(r.decision, c.decision) << c.page << " " << c.window << " " << c.command;
        if (r.decision == Decision::Refuse)
            EXPECT_EQ(r.error, std::string("Command ") + c.command + " not allowed by ACL");
        else
            EXPECT_EQ(r.error, "");
    }
}

// The key is split for whoever runs it: "plugin:opener|open_url" gives the plugin "opener" and the
// command "open_url". For a plain name the plugin stays empty.
TEST_F(Gate, AdmittedCommandsNameTheirTarget) {
    auto plugin = decide(kApp, "main", "plugin:opener|open_url");
    EXPECT_EQ(plugin.plugin, "opener");
    EXPECT_EQ(plugin.command, "open_url");
    auto app = decide(kApp, "main", "get_versions");
    EXPECT_EQ(app.command, "get_versions");
    EXPECT_EQ(app.plugin, "");
}

// The Remote grants matter only for pages the gate does not take as its own: with a frontend on
// another origin, chat-origin pages are admitted through their Remote patterns.
TEST_F(Gate, RemoteGrantsAdmitTheChatOrigin) {
    const auto other = *shell::parse_url("https://frontend.example/");
    auto call = [&](const char* page, const char* command) {
        return shell::acl::decide_command(set(), other, {page, "main", "main"}, command).decision;
    };
    // The pattern covers any path, query and fragment of the origin, and the next call shows that
    // an address with no path at all fits too.
    EXPECT_EQ(call("https://desktop.korvel.example/any/path?q#f", "plugin:store|get"),
              Decision::Plugin);
    EXPECT_EQ(call("https://desktop.korvel.example", "plugin:window|title"), Decision::Plugin);
    // Another port is another origin, so the pattern does not fit, although scheme and host are
    // the same.
    EXPECT_EQ(call("https://desktop.korvel.example:8443/", "plugin:store|get"), Decision::Refuse);
    // A grant admits plugin commands only. The application's own commands stay closed to this
    // page, while the frontend's page below may call them.
    EXPECT_EQ(call("https://desktop.korvel.example/", "get_versions"), Decision::Refuse);
    EXPECT_EQ(call("https://frontend.example/", "get_versions"), Decision::AppCommand);
}

// A page is local when scheme, host and port all equal those of the frontend, with a port that is
// left out replaced by the scheme's default.
TEST_F(Gate, LocalPages) {
    const auto& f = frontend();
    EXPECT_TRUE(shell::acl::is_local_page(f, "https://desktop.korvel.example:443/x"));
    EXPECT_FALSE(shell::acl::is_local_page(f, "https://desktop.korvel.example:444/x"));
    // The default port of wss is also 443, so the scheme is the one thing that differs here.
    EXPECT_FALSE(shell::acl::is_local_page(f, "wss://desktop.korvel.example/"));
    const auto dev = *shell::parse_url("http://localhost:1420/");
    EXPECT_TRUE(shell::acl::is_local_page(dev, "http://localhost:1420/index.html"));
    // No port means 80 for http, which is not 1420. With the plain frontend below, the same
    // default makes port 80 and no port equal.
    EXPECT_FALSE(shell::acl::is_local_page(dev, "http://localhost/"));
    const auto plain = *shell::parse_url("http://localhost/");
    EXPECT_TRUE(shell::acl::is_local_page(plain, "http://localhost:80/"));
}

TEST_F(Gate, OpenerScope) {
    struct Case {
        const char* url;
        // No value means that no program was asked for. An empty string does count as a request,
        // and the last row is refused because of it.
        std::optional<std::string> with;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/a?b#c", {}, true},
        {"http://example.com", {}, true},
        {"mailto:someone@example.com", {}, true},
        {"mailto:", {}, true},
        {"tel:+123", {}, true},
        {"https://", {}, true},
        {"file:///etc/passwd", {}, false},
        {"FILE:///etc/passwd", {}, false},
        {"HTTPS://example.com/", {}, false},
        {"Mailto:a@b", {}, false},
        {"javascript:alert(1)", {}, false},
        {"ftp://example.com/", {}, false},
        {" https://example.com/", {}, false},
        {"", {}, false},
        {"https://example.com/", "firefox", false},
        {"mailto:a@b", "", false},
    };
    for (const auto& c : cases) {
        auto r = shell::acl::opener_scope_allows(set(), c.url, c.with);
        EXPECT_EQ(r.has_value(), c.allowed) << c.url;
        if (!r) {
            std::string expected = std::string("Not allowed to open url ") + c.url;
            // Added for an empty program name as well, so the text expected for the last row ends
            // in "with" and a space.
            if (c.with) expected += " with " + *c.with;
            EXPECT_EQ(r.error(), expected);
        }
    }
}

// Adds rules to a copy of the set. A deny entry must win although the general https rule would
// allow the address, and an entry that names a program must admit that program and no other.
TEST_F(Gate, OpenerDenyRulesComeFirstAndAppRules) {
    // Plain auto drops the reference that set() returns and makes a copy, so the shared set keeps
    // its rules for the other tests.
    auto custom = set();
    // at() throws if there is no opener scope, where operator[] would quietly add an empty one or
    // not compile.
    auto& scope = custom.global_scopes.at("opener");
    scope.deny.push_back({{"url", "https://blocked.example/*"}});
    scope.allow.push_back({{"url", "https://apps.example/*"}, {"app", "firefox"}});
    // An entry of the wrong shape must be passed over: the calls below still have to give their
    // usual answers with it in the list.
    scope.allow.push_back({"not an object"});
    EXPECT_FALSE(
        shell::acl::opener_scope_allows(custom, "https://blocked.example/x", std::nullopt));
    EXPECT_TRUE(shell::acl::opener_scope_allows(custom, "https://other.example/x", std::nullopt));
    EXPECT_TRUE(shell::acl::opener_scope_allows(custom, "https://apps.example/x", "firefox"));
    EXPECT_FALSE(shell::acl::opener_scope_allows(custom, "https://apps.example/x", "chromium"));
    // With no opener scope left, nothing is allowed, not even an ordinary https address.
    custom.global_scopes.clear();
    EXPECT_FALSE(shell::acl::opener_scope_allows(custom, "https://example.com/", std::nullopt));
}

TEST(ShellOpen, Pattern) {
    struct Case {
        std::string target;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://example.com/x", true},
        {"mailto:someone@example.com", true},
        {"tel:123", true},
        {"https://ab", true}, // one word character, then any character
        {"https://a", false}, // nothing after the word characters
        {"mailto:", false},
        {"mailto:a", false},
        {"https://-x", false}, // must start with a word character
        {"https://\xc3\xa9t\xc3\xa9", false},
        {"https://a\n", false}, // '.' does not match a line break
        {"file:///etc/passwd", false},
        {"HTTPS://example.com", false},
        {"ftp://example.com", false},
        {" https://example.com", false},
        {"https://example.com/" + std::string(1'000'000, 'a'), true},
    };
    // The million-character target must be accepted too, which a matcher that recurses for every
    // character could exhaust its stack on. The message is cut to 40 characters so that a failure
    // there stays readable.
    for (const auto& c : cases)
        EXPECT_EQ(shell::acl::shell_open_allowed(c.target), c.allowed) << c.target.substr(0, 40);
}

} // namespace
