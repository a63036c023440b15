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

TEST(Policies, ChatHostIsTheOriginsHost) {
    EXPECT_EQ("https://" + host, korvel::APP_ORIGIN);
    // The fixed length catches a change made to the origin and the host together, which the
    // comparison above would let through.
    EXPECT_EQ(host.size(), 22u);
}

// Each row pins two separate answers. A URL that counts as the app's is allowed in every row here,
// but the reverse does not hold: a data: URL may be navigated to without being an app URL.
TEST(Policies, NavigationAndAppUrlTable) {
    struct Case {
        std::string url;
        bool app;
        NavigationDecision nav;
    };
    const Case cases[] = {
        {std::string(korvel::APP_ORIGIN), true, NavigationDecision::allow},
        {"https://" + host + ":8443/channels/1?x=1#m", true, NavigationDecision::allow},
        {"http://" + host + "/plain", true, NavigationDecision::allow},
        {"HTTPS://" + upper(host) + "/", true, NavigationDecision::allow},
        // The host alone decides, whatever the scheme.
        {"ftp://" + host + "/file", true, NavigationDecision::allow},
        {"ws://" + host + "/socket", true, NavigationDecision::allow},
        {"about:blank", true, NavigationDecision::allow},
        {"mirel:index", true, NavigationDecision::allow},
        {"mirel://localhost/index.html", false, NavigationDecision::allow},
        {"data:text/html,hi", false, NavigationDecision::allow},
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
}

TEST(Policies, PermissionTable) {
    const PermissionResponse allow = PermissionResponse::allow, def = PermissionResponse::default_;
    // Indexed by the numeric value of PermissionKind: 0, 1, 3 and 5 are allowed and the rest get
    // the default. Reordering the enum shifts the meaning of this table.
    const PermissionResponse on_app_page[16] = {allow, allow, def, allow, def, allow, def, def,
                                                def,   def,   def, def,   def, def,   def, def};
    const auto app_pages = {url(std::string(korvel::APP_ORIGIN) + "/x"), url("about:blank"),
                            url("mirel:index")};
    // The data: page shows that a page one may navigate to still gets no permissions, and the last
    // entry that sharing a scheme with mirel:index is not enough. These pages get deny even for
    // kinds that are left at the default on app pages.
    const auto other_pages = {url("data:text/html,x"), url("https://other.example/"),
                              url("mirel://other.example/")};
    // The bound matches the array above; a kind added after value 15 is not covered until both
    // grow.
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
        // A copy, not a reference, so that the comparison at the end can notice a changed window
        // URL.
        const auto start = w.url;
        const auto& nav = w.options.navigation_hook;
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav(url(std::string(korvel::APP_ORIGIN) + "/other")));
        EXPECT_FALSE(nav(url("https://other.example/a?b")));
        EXPECT_FALSE(nav(url("tel:+441234")));
        // Only the https URL reached the system opener: the app's own page stays in the web view
        // and the refused tel: link goes nowhere.
        EXPECT_EQ(rec.opened, (std::vector<std::string>{"https://other.example/a?b"}));
        // A failing system handler changes nothing for the web view.
        rec.open_error = "no handler";
        EXPECT_FALSE(nav(url("mailto:a@other.example")));
        EXPECT_EQ(w.url, start);

        auto main = shell::find_main_window(app, "main");
        ASSERT_TRUE(main);
        const auto& perm = w.options.permission_hook;
        EXPECT_EQ(perm(*main, PermissionKind::camera), PermissionResponse::allow);
        // The hook reads the window's URL at the time of the request, so changing it here turns
        // the same camera request from allow to deny.
        w.url = "data:text/html,x";
        EXPECT_EQ(perm(*main, PermissionKind::camera), PermissionResponse::deny);
        // Text that does not parse falls back to the origin, and the request is judged as coming
        // from an app page.
        w.url = "not a url";
        EXPECT_EQ(perm(*main, PermissionKind::microphone), PermissionResponse::allow);
    });
}

} // namespace
