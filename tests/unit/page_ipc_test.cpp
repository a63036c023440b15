// Page calls through the shell: the gate, routing to plugins and the client, and events.
#include "support/page_calls.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;
// Cases build other addresses by appending to this one, so the trailing slash matters: chat +
// "rooms/1" is a path on the same host.
const std::string chat = "https://desktop.korvel.example/";

// Holds only for answers whose JSON is a string, as refusals are. Any other JSON type makes get
// throw, so call it after the call is known to have failed.
std::string text(const shell::Answer& a) {
    return Json::parse(a.json).get<std::string>();
}

// Scheme, port and window label all count: http on the same host and https on port 8443 are
// refused just like a foreign host. Plugin names are case-sensitive, so plugin:Event does not pass
// as plugin:event. An unknown command without a plugin is answered "not found" even from window
// "other", where a plugin command gets the ACL text.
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
        for (const auto& c : cases) {
            // The payload is valid for listen, so a failure in one of the admitted rows cannot be
            // blamed on missing arguments.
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

// Lets a test compare the whole message: refusal("get_versions") is "Command get_versions not
// allowed by ACL".
std::string refusal(const std::string& command) {
    return "Command " + command + " not allowed by ACL";
}

// A network attacker's http document on the chat host sends a redirect to the chat origin and
// stalls it: the view's address moves on while the old document still runs and calls.
TEST(PageGate, CallsAreJudgedByTheDocumentThatMadeThem) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        using shell::headless::invoke_from;
        using shell::headless::start_document;
        auto& w = shell::headless::window(app);
        // start_document returns the token that invoke_from later presents as the caller's
        // identity. The test keeps it after the window has moved on.
        auto old = start_document(app, "http://desktop.korvel.example/evil");
        // Only the window's address changes; no new document starts, so old still stands for the
        // http page. A gate that looked at w.url would admit the calls below.
        w.url = chat;
        const std::pair<std::string, Json> calls[] = {
            {"plugin:autostart|enable", Json::object()},
            {"plugin:shell|open", {{"path", "https://attacker.example/"}}},
            {"plugin:image|from_path", {{"path", "/etc/hostname"}}},
            {"get_versions", Json::object()},
        };
        // get_versions serves as the control: it is admitted from the chat page further down, so
        // its refusal here can only come from the calling document.
        for (const auto& [cmd, payload] : calls) {
            auto a = invoke_from(app, old, cmd, payload);
            EXPECT_FALSE(a.ok) << cmd;
            EXPECT_EQ(text(a), refusal(cmd));
        }
        // The refusal has to come before the effect. An error answer alone would not show that
        // plugin:shell|open left the desktop untouched.
        EXPECT_TRUE(shell::headless::recorder(app).opened.empty());

        // Once the chat document commits, only its own token is anybody's.
        auto page = start_document(app, chat + "rooms/1");
        EXPECT_TRUE(invoke_from(app, page, "get_versions").ok);
        EXPECT_EQ(text(invoke_from(app, old, "get_versions")), refusal("get_versions"));
        // This document has the same origin as page, yet page's token stops working. A token lasts
        // as long as its document, not as long as its origin is admitted.
        auto next = start_document(app, chat);
        EXPECT_EQ(
            text(invoke_from(app, page, "plugin:event|listen", {{"event", "x"}, {"handler", 1}})),
            refusal("plugin:event|listen"));
        EXPECT_EQ(text(invoke_from(app, "", "get_versions")), refusal("get_versions"));
        EXPECT_TRUE(invoke_from(app, next, "get_versions").ok);
    });
}

// Raw page messages: read within fixed limits before anything copies them, answered with an
// error when their id can be had, dropped otherwise; the client goes on answering.
TEST(PageGate, PageInputIsBoundedAndErrorsAreValidText) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        // Passes raw text straight to handle_page_call, so messages that no JSON builder would
        // produce can be sent. The callback writes to a local, so a reply counts only if it comes
        // before handle_page_call returns; an empty result means that none did.
        auto send = [&](std::string text) {
            std::optional<std::string> reply;
            shell::detail::PageCall call;
            call.window_label = "main";
            call.webview_label = "main";
            call.url = chat;
            call.request = std::move(text);
            call.reply = [&](std::string message) { reply = std::move(message); };
            shell::detail::handle_page_call(app, std::move(call));
            return reply;
        };
        // nested(3) gives "[[[]]]": balanced text, so depth is all that is wrong with it.
        auto nested = [](int depth) {
            return std::string(static_cast<std::size_t>(depth), '[') +
                   std::string(static_cast<std::size_t>(depth), ']');
        };
        // 16u << 20 is 16777216 letters, which is the limit itself; the 42 bytes of message around
        // them take the text over it.
        const std::string huge =
            R"x({"id":4,"cmd":"get_versions","payload":")x" + std::string(16u << 20, 'a') + "\"}";
        // The first two rows differ only in whether id or cmd comes first. With the id in front
        // the error is answered; with cmd in front the message is dropped.
        struct Case {
            std::string message, error; // empty error: dropped unanswered
        } cases[] = {
            {R"({"id":3,"cmd":"get_versions","payload":)" + nested(200'000) + "}",
             "invalid page message: JSON nested deeper than 128 levels"},
            {R"({"cmd":"get_versions","id":3,"payload":)" + nested(200'000) + "}", ""},
            {huge, "invalid page message: JSON text of " + std::to_string(huge.size()) +
                       " bytes is larger than the limit of 16777216"},
        };
        for (const auto& c : cases) {
            auto reply = send(c.message);
            if (c.error.empty()) {
                // The streamed text is evaluated only when the check fails, which is when reply
                // holds a value, so the dereference is valid.
                EXPECT_FALSE(reply) << *reply;
                continue;
            }
            // ASSERT leaves the enclosing lambda, not just this case, so the remaining checks of
            // the test are skipped too.
            ASSERT_TRUE(reply);
            auto m = Json::parse(*reply);
            EXPECT_FALSE(m["ok"].get<bool>());
            EXPECT_EQ(m["value"], c.error);
        }
        // The reader quotes the byte it stopped at; the answer carries it as U+FFFD.
        auto reply = send("{\"id\":5,\"cmd\":\"get_versions\",\"payload\":\x89}");
        ASSERT_TRUE(reply);
        auto m = Json::parse(*reply);
        EXPECT_EQ(m["id"], 5);
        EXPECT_FALSE(m["ok"].get<bool>());
        EXPECT_NE(m["value"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << *reply;
        // Within the limits a deep payload is an ordinary call.
        Json deep = Json::array();
        // The loop wraps the first array 100 times, giving 101 levels, still below the limit of
        // 128 with the message object around them.
        for (int i = 0; i < 100; ++i)
            deep = Json::array({std::move(deep)});
        EXPECT_TRUE(shell::headless::invoke(app, "get_versions", deep).ok);
    });
}

TEST(PageGate, EventsReachListenersWithTheirIdsUntilUnlistened) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        auto& w = shell::headless::window(app);
        // The page picks the number: the handler passed here comes back as id in each event
        // message and is the eventId for unlisten.
        auto listened = shell::headless::invoke(app, "plugin:event|listen",
                                                {{"event", "ping"}, {"handler", 17}});
        ASSERT_TRUE(listened.ok) << listened.json;
        ASSERT_TRUE(shell::emit_to_pages(app, "ping", R"({"n":1})"));
        // Must hold before back() is called, which is undefined on an empty list.
        ASSERT_FALSE(w.page_messages.empty());
        EXPECT_EQ(
            Json::parse(w.page_messages.back()),
            (Json{{"kind", "event"}, {"event", "ping"}, {"id", 17}, {"payload", {{"n", 1}}}}));
        auto count = w.page_messages.size();
        ASSERT_TRUE(shell::headless::invoke(app, "plugin:event|unlisten",
                                            {{"event", "ping"}, {"eventId", 17}})
                        .ok);
        // Emitting still succeeds with the listener gone; only the message count shows that
        // nothing was delivered. The false further down is for a name that is not acceptable, not
        // for a lack of listeners.
        ASSERT_TRUE(shell::emit_to_pages(app, "ping", "null"));
        EXPECT_EQ(w.page_messages.size(), count);
        EXPECT_FALSE(shell::emit_to_pages(app, "bad name!", "null"));
    });
}

} // namespace
