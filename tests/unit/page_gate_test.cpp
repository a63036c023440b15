// Page calls through the shell: the gate, routing to plugins and the client, and events.
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;
const std::string chat = "https://desktop.korvel.example/";

// Answers carry JSON text, so an error arrives as a quoted string; parsing it removes the quotes
// and escapes before the comparison. An answer that is not a string makes get throw, which fails
// the test.
std::string text(const shell::Answer& a) {
    return Json::parse(a.json).get<std::string>();
}

// A page is matched by scheme, host and port: http or port 8443 on the same host is refused, while
// path, query and fragment make no difference. Plugin names are case sensitive, so Event is not
// event. A bare command name that does not exist is answered as not found even from the window
// "other", not as an ACL refusal.
TEST(PageGate, AdmitsRefusesAndRoutesByPageAndWindow) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        struct Case {
            std::string cmd, url, window, error; // empty error: admitted
        } cases[] = {
            {"plugin:event|listen", chat, "main", ""},
            {"plugin:event|listen", chat + "rooms/1?x#y", "main", ""},
            {"plugin:event|listen", chat, "other",
             "Command plugin:event|listen not allowed by ACL"},
            {"plugin:window|set_title", chat, "main",
             "Command plugin:window|set_title not allowed by ACL"},
            {"plugin:shell|execute", chat, "main",
             "Command plugin:shell|execute not allowed by ACL"},
            {"plugin:Event|listen", chat, "main", "Command plugin:Event|listen not allowed by ACL"},
            {"get_versions_nope", chat, "other", "Command get_versions_nope not found"},
            {"get_versions", "data:text/html,x", "main", "Command get_versions not allowed by ACL"},
            {"get_versions", "about:blank", "main", "Command get_versions not allowed by ACL"},
            {"get_versions", "http://desktop.korvel.example/", "main",
             "Command get_versions not allowed by ACL"},
            {"get_versions", "https://desktop.korvel.example:8443/", "main",
             "Command get_versions not allowed by ACL"},
            {"plugin:event|listen", "https://evil.example/", "main",
             "Command plugin:event|listen not allowed by ACL"},
        };
        // Every case sends the arguments that listen needs, so an admitted call cannot fail for
        // want of them and a refusal can only come from the name, the page or the window.
        for (const auto& c : cases) {
            auto a = shell::headless::invoke(app, c.cmd, {{"event", "x"}, {"handler", 5}}, c.url,
                                             c.window);
            if (c.error.empty())
                EXPECT_TRUE(a.ok) << c.cmd << " " << a.json;
            else {
                EXPECT_FALSE(a.ok) << c.cmd << " from " << c.url;
                EXPECT_EQ(text(a), c.error) << c.cmd << " from " << c.url;
            }
        }
    });
}

// One number runs through the whole exchange: the handler 17 given to listen comes back as the id
// of the event message, and unlisten takes it as eventId.
TEST(PageGate, EventsReachListenersWithTheirIdsUntilUnlistened) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        auto& w = shell::headless::window(app);
        auto listened = shell::headless::invoke(app, "plugin:event|listen",
                                                {{"event", "ping"}, {"handler", 17}});
        ASSERT_TRUE(listened.ok) << listened.json;
        ASSERT_TRUE(shell::emit_to_pages(app, "ping", R"({"n":1})"));
        ASSERT_FALSE(w.page_messages.empty());
        EXPECT_EQ(
            Json::parse(w.page_messages.back()),
            (Json{{"kind", "event"}, {"event", "ping"}, {"id", 17}, {"payload", {{"n", 1}}}}));
        // The count is taken after the first event, so an equal count after unlisten shows that
        // the second one reached no page. Emitting without a listener still succeeds; only the
        // malformed name makes it return false.
        auto count = w.page_messages.size();
        ASSERT_TRUE(shell::headless::invoke(app, "plugin:event|unlisten",
                                            {{"event", "ping"}, {"eventId", 17}})
                        .ok);
        ASSERT_TRUE(shell::emit_to_pages(app, "ping", "null"));
        EXPECT_EQ(w.page_messages.size(), count);
        EXPECT_FALSE(shell::emit_to_pages(app, "bad name!", "null"));
    });
}

} // namespace
