// The gaming throttle: the rules table over the window's state, the failing-question default,
// the event at every evaluation and its text.
#include "gaming/gaming_throttle.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using testing_support::event_payloads;

TEST(GamingThrottle, JsonText) {
    std::string out = "x";
    korvel::write_gaming_throttle_json({true, true, 8}, out);
    EXPECT_EQ(out, R"(x{"background":true,"gamingMode":true,"frameRate":8})");
}

TEST(GamingThrottle, RulesTable) {
    struct Case {
        bool gaming, focused, visible, minimised, idle_before;
        std::uint32_t rate;
        bool background, idle_after;
    };
    const Case cases[] = {
        // gaming mode off: always 60, the idle report still cleared in the background
        {false, true, true, false, true, 60, false, true},
        {false, false, true, false, true, 60, true, false},
        {false, true, false, false, true, 60, true, false},
        // gaming mode on
        {true, true, true, false, false, 60, false, false},
        {true, true, true, false, true, 30, false, true},
        {true, false, true, false, true, 8, true, false},
        {true, false, false, false, true, 2, true, false},
        {true, true, true, true, true, 2, true, false}, // focused but minimised
        {true, false, true, true, false, 2, true, false},
    };
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        auto state = shell::get_managed_state<korvel::GamingState>(app);
        ASSERT_TRUE(state);
        auto& w = shell::headless::window(app);
        for (const auto& c : cases) {
            state->gamingMode.value = c.gaming;
            state->uiIdle.value = c.idle_before;
            w.focused = c.focused;
            w.visible = c.visible;
            w.minimised = c.minimised;
            const auto before = event_payloads(app, "korvel-gaming-throttle").size();
            korvel::evaluate_gaming_throttle(app, *state);
            auto snap = korvel::gaming_snapshot(*state);
            const auto where = testing::Message()
                               << "gaming " << c.gaming << " focused " << c.focused << " visible "
                               << c.visible << " minimised " << c.minimised;
            EXPECT_EQ(snap, (korvel::GamingThrottle{c.background, c.gaming, c.rate})) << where;
            EXPECT_EQ(state->uiIdle.value, c.idle_after) << where;
            auto events = event_payloads(app, "korvel-gaming-throttle");
            ASSERT_EQ(events.size(), before + 1) << where;
            std::string expected;
            korvel::write_gaming_throttle_json(snap, expected);
            EXPECT_EQ(events.back(), expected);
        }
    });
}

TEST(GamingThrottle, FailedQuestionsCountAsForegroundAndNoWindowDoesNothing) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto state = shell::get_managed_state<korvel::GamingState>(app);
        auto& rec = shell::headless::recorder(app);
        for (auto q : {shell::WindowQuery::is_focused, shell::WindowQuery::is_visible,
                       shell::WindowQuery::is_minimised})
            rec.query_errors[q] = "no answer";
        state->gamingMode.value = true;
        korvel::set_gaming_ui_idle(app, *state, true);
        EXPECT_EQ(korvel::gaming_snapshot(*state), (korvel::GamingThrottle{false, true, 30}));
        rec.query_errors.clear();

        shell::headless::window(app).destroyed = true;
        const auto before = rec.events.size();
        korvel::set_gaming_mode(app, *state, false);
        EXPECT_EQ(rec.events.size(), before);
        EXPECT_EQ(korvel::gaming_snapshot(*state), (korvel::GamingThrottle{false, false, 30}));
    });
}

TEST(GamingThrottle, IdleReportFollowsFocus) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        using testing_support::call_command;
        // Before any evaluation: the initial values, gaming mode from the settings.
        EXPECT_EQ(call_command(app, "get_gaming_throttle").json,
                  R"({"background":false,"gamingMode":true,"frameRate":60})");
        auto& w = shell::headless::window(app);
        w.focused = true;
        EXPECT_EQ(call_command(app, "set_ui_idle", shell::Json{{"idle", true}}).json, "null");
        EXPECT_EQ(event_payloads(app, "korvel-gaming-throttle").back(),
                  R"({"background":false,"gamingMode":true,"frameRate":30})");
        shell::headless::fire_window_event(
            app, "main", testing_support::window_event(shell::WindowEventKind::focus_changed));
        EXPECT_EQ(call_command(app, "get_gaming_throttle").json,
                  R"({"background":true,"gamingMode":true,"frameRate":8})");
        w.focused = true;
        shell::headless::fire_window_event(
            app, "main", testing_support::window_event(shell::WindowEventKind::moved));
        EXPECT_EQ(call_command(app, "get_gaming_throttle").json,
                  R"({"background":false,"gamingMode":true,"frameRate":60})");
        // An idle report while in the background is cleared by its own evaluation.
        w.focused = false;
        EXPECT_EQ(call_command(app, "set_ui_idle", shell::Json{{"idle", true}}).json, "null");
        EXPECT_EQ(event_payloads(app, "korvel-gaming-throttle").back(),
                  R"({"background":true,"gamingMode":true,"frameRate":8})");
        EXPECT_FALSE(shell::get_managed_state<korvel::GamingState>(app)->uiIdle.value);
    });
}

} // namespace
