// Navigation and permission policies: the app-URL test, the navigation rule, the permission
// table, and both hooks on the real main window.
#include "app_context.h"
#include "lib/policies.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using korvel::NavigationDecision;
using shell::PermissionKind;
using shell::PermissionResponse;

// Filled during static initialisation, so chat_host() has to work before any test starts.
const std::string host(korvel::chat_host());

// Changes ASCII letters only and ignores the locale, which is enough for schemes and host names.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a bad URL is reported here and
// an empty Url lets the caller's table run on.
shell::Url url(const std::string& text) {
    auto u = shell::parse_url(text);
    EXPECT_TRUE(u) << text;
    return u ? *u : shell::Url{};
}

// The shipped configuration's chat host, which every test page of this suite is served from.
TEST(Policies, ChatHostIsTheOriginsHost) {
    EXPECT_EQ(host, "desktop.korvel.example");
    EXPECT_EQ(korvel::APP_ORIGIN, "https://desktop.korvel.example");
}

TEST(Policies, NavigationAndAppUrlTable) {
    struct Case {
        std::string url;
        bool app;
        NavigationDecision nav;
    };
    const Case cases[] = {
        // The chat origin exactly: https, the chat host, the default port; any path.
        {std::string(korvel::APP_ORIGIN), true, NavigationDecision::allow},
        {std::string(korvel::APP_ORIGIN) + "/channels/1?x=1#m", true, NavigationDecision::allow},
        {"https://" + host + ":443/", true, NavigationDecision::allow},
        {"HTTPS://" + upper(host) + "/", true, NavigationDecision::allow},
        // http on the chat host stays in the app, over https.
        {"http://" + host + "/plain?q#f", false, NavigationDecision::upgrade},
        {"http://" + host + ":80/", false, NavigationDecision::upgrade},
        // Other ports and schemes of the chat host go the way other hosts go.
        {"https://" + host + ":8443/channels/1", false, NavigationDecision::open_externally},
        {"http://" + host + ":8080/", false, NavigationDecision::open_externally},
        {"ftp://" + host + "/file", false, NavigationDecision::refuse},
        {"ws://" + host + "/socket", false, NavigationDecision::refuse},
        {"blob:https://" + host + "/0e1f", false, NavigationDecision::refuse},
        {"about:blank", false, NavigationDecision::allow},
        // Nothing serves mirel: here; a data: document would be a page of no origin.
        {"mirel:index", false, NavigationDecision::refuse},
        {"mirel://localhost/index.html", false, NavigationDecision::refuse},
        {"data:text/html,hi", false, NavigationDecision::refuse},
        // Exact host comparison: no prefix, suffix or subdomain matches.
        {"https://www." + host + "/", false, NavigationDecision::open_externally},
        {"https://" + host + ".evil.example/", false, NavigationDecision::open_externally},
        {"https://x" + host + "/", false, NavigationDecision::open_externally},
        {"https://other.example/page", false, NavigationDecision::open_externally},
        {"http://other.example/", false, NavigationDecision::open_externally},
        {"mailto:someone@other.example", false, NavigationDecision::open_externally},
        {"tel:+441234", false, NavigationDecision::refuse},
        {"file:///etc/passwd", false, NavigationDecision::refuse},
        {"blob:https://other.example/0e1f", false, NavigationDecision::refuse},
        {"ftp://other.example/file", false, NavigationDecision::refuse},
    };
    for (const auto& c : cases) {
        auto u = url(c.url);
        EXPECT_EQ(korvel::is_app_url(u), c.app) << c.url;
        EXPECT_EQ(korvel::classify_navigation(u), c.nav) << c.url;
    }
    EXPECT_EQ(korvel::https_address(url("http://" + host + "/a/b?q=1#f")),
              "https://" + host + "/a/b?q=1#f");
    EXPECT_EQ(korvel::https_address(url("https://" + host + "/")), std::nullopt);
}

TEST(Policies, PermissionTable) {
    const PermissionResponse allow = PermissionResponse::allow, def = PermissionResponse::default_;
    const PermissionResponse on_app_page[16] = {allow, allow, def, allow, def, allow, def, def,
                                                def,   def,   def, def,   def, def,   def, def};
    const auto app_pages = {url(std::string(korvel::APP_ORIGIN) + "/x"),
                            url("https://" + host + ":443/")};
    const auto other_pages = {url("data:text/html,x"),
                              url("https://other.example/"),
                              url("mirel://other.example/"),
                              url("mirel:index"),
                              url("about:blank"),
                              url("http://" + host + "/"),
                              url("https://" + host + ":8443/")};
    for (int k = 0; k < 16; ++k) {
        auto kind = static_cast<PermissionKind>(k);
        for (const auto& page : app_pages)
            EXPECT_EQ(korvel::decide_permission(page, kind), on_app_page[k])
                << page.href << " kind " << k;
        for (const auto& page : other_pages)
            EXPECT_EQ(korvel::decide_permission(page, kind), PermissionResponse::deny)
                << page.href << " kind " << k;
    }
}

TEST(Policies, PageUrlFallsBackToTheOrigin) {
    // Taken from the parsed URL, because href may be spelled differently from the constant, for
    // instance with a trailing slash.
    const auto origin = url(std::string(korvel::APP_ORIGIN)).href;
    // Both a failed URL query and text that does not parse count as the origin. A URL that parses
    // is kept even when it is foreign, so that the permission rule can deny it.
    EXPECT_EQ(korvel::permission_page_url(std::unexpected(std::string("gone"))).href, origin);
    EXPECT_EQ(korvel::permission_page_url(std::string("no scheme here")).href, origin);
    EXPECT_EQ(korvel::permission_page_url(std::string("data:text/html,x")).href,
              "data:text/html,x");
}

TEST(Policies, HooksOnTheMainWindow) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& rec = shell::headless::recorder(app);
        auto& w = shell::headless::window(app);
        const auto& nav = w.options.navigation_hook;
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav(url(std::string(korvel::APP_ORIGIN) + "/other")));
        EXPECT_FALSE(nav(url("https://other.example/a?b")));
        EXPECT_FALSE(nav(url("tel:+441234")));
        EXPECT_EQ(rec.opened, (std::vector<std::string>{"https://other.example/a?b"}));
        // http on the chat host: the window goes to the https address instead.
        EXPECT_FALSE(nav(url("http://" + host + "/rooms?x#y")));
        EXPECT_EQ(w.ops.back(), "navigate https://" + host + "/rooms?x#y");
        EXPECT_EQ(rec.opened.size(), 1u);
        // A failing system handler changes nothing for the web view.
        rec.open_error = "no handler";
        EXPECT_FALSE(nav(url("mailto:a@other.example")));
        EXPECT_EQ(w.url, "https://" + host + "/rooms?x#y");

        auto main = shell::find_main_window(app, "main");
        ASSERT_TRUE(main);
        const auto& perm = w.options.permission_hook;
        EXPECT_EQ(perm(*main, PermissionKind::camera), PermissionResponse::allow);
        // The committed document decides, not the address a pending load moved the view to.
        shell::headless::start_document(app, "http://" + host + "/evil");
        w.url = std::string(korvel::APP_ORIGIN) + "/";
        EXPECT_EQ(perm(*main, PermissionKind::camera), PermissionResponse::deny);
        EXPECT_EQ(perm(*main, PermissionKind::microphone), PermissionResponse::deny);
        shell::headless::start_document(app, "https://" + host + ":8443/");
        EXPECT_EQ(perm(*main, PermissionKind::microphone), PermissionResponse::deny);
        shell::headless::start_document(app, "not a url");
        EXPECT_EQ(perm(*main, PermissionKind::microphone), PermissionResponse::allow);
    });
}

} // namespace
