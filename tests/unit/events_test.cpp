// Page events with targets: a targeted emit reaches only the listeners of that target, and
// listeners that named none.
#include "support/page_probe.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using shell::Json;

TEST(PageEvents, TargetedEmitsReachOnlyTheirTarget) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& w = shell::headless::window(app);
        auto listen = [&](std::int64_t id, std::optional<Json> target) {
            Json args{{"event", "ping"}, {"handler", id}};
            if (target) args["target"] = *target;
            auto a = shell::headless::invoke(app, "plugin:event|listen", args);
            ASSERT_TRUE(a.ok) << a.json;
        };
        listen(1, std::nullopt);
        listen(2, Json{{"kind", "Window"}, {"label", "main"}});
        listen(3, Json{{"kind", "AnyLabel"}, {"label", "other"}});
        listen(4, Json{{"kind", "App"}});
        listen(5, Json{{"kind", "Any"}});

        struct Case {
            std::optional<Json> target; // none: a plain emit
            std::set<std::int64_t> reached;
        };
        const Case cases[] = {
            {std::nullopt, {1, 2, 3, 4, 5}},
            {Json{{"kind", "Any"}}, {1, 2, 3, 4, 5}},
            {Json{{"kind", "AnyLabel"}, {"label", "main"}}, {1, 2, 5}},
            {Json{{"kind", "WebviewWindow"}, {"label", "main"}}, {1, 2, 5}},
            {Json{{"kind", "Window"}, {"label", "other"}}, {1, 3, 5}},
            {Json{{"kind", "Webview"}, {"label", "elsewhere"}}, {1, 5}},
            {Json{{"kind", "App"}}, {1, 4, 5}},
        };
        for (const auto& c : cases) {
            w.page_messages.clear();
            Json args{{"event", "ping"}, {"payload", 7}};
            if (c.target) args["target"] = *c.target;
            auto sent = shell::headless::invoke(
                app, c.target ? "plugin:event|emit_to" : "plugin:event|emit", args);
            ASSERT_TRUE(sent.ok) << sent.json;
            std::set<std::int64_t> reached;
            for (const auto& m : w.page_messages)
                reached.insert(Json::parse(m)["id"].get<std::int64_t>());
            EXPECT_EQ(reached, c.reached) << (c.target ? c.target->dump() : "emit");
        }
    });
}

TEST(PageEvents, BadTargetsAreRefused) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& w = shell::headless::window(app);
        const std::pair<Json, std::string> cases[] = {
            {"main", "invalid type: string \"main\", expected an object with a text kind"},
            {Json{{"kind", "Window"}}, "target Window needs a text label"},
            {Json{{"kind", "Tab"}, {"label", "main"}},
             "unknown variant `Tab`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
             "`Webview`, `WebviewWindow`"},
        };
        for (const auto& [target, detail] : cases) {
            auto listened =
                shell::headless::invoke(app, "plugin:event|listen",
                                        {{"event", "ping"}, {"handler", 9}, {"target", target}});
            EXPECT_EQ(testing_support::answer_text(listened),
                      "invalid args `target` for command `listen`: " + detail);
            auto sent = shell::headless::invoke(app, "plugin:event|emit_to",
                                                {{"event", "ping"}, {"target", target}});
            EXPECT_EQ(testing_support::answer_text(sent),
                      "invalid args `target` for command `emit_to`: " + detail);
        }
        // No listener was added by the refused calls.
        ASSERT_TRUE(shell::emit_to_pages(app, "ping", "null"));
        EXPECT_TRUE(w.page_messages.empty());
    });
}

} // namespace
