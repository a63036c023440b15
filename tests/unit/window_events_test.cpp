// Main-window events: the close to tray and the throttle after every event.
#include "config/desktop_config.h"
#include "lib/main_window.h"
#include "lib/window_events.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using K = shell::WindowEventKind;
using testing_support::event_payloads;
using testing_support::window_event;

TEST(WindowEvents, CloseFollowsMinimiseToTray) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& w = shell::headless::window(app);
        w.focused = true;
        EXPECT_TRUE(
            shell::headless::fire_window_event(app, "main", window_event(K::close_requested)));
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.destroyed);
        // The throttle right after already sees the window hidden: 2 with gaming mode on.
        EXPECT_EQ(event_payloads(app, "korvel-gaming-throttle").back(),
                  R"({"background":true,"gamingMode":true,"frameRate":2})");

        auto live = shell::get_managed_state<korvel::LiveDesktopConfig>(app);
        auto c = korvel::current_desktop_config(*live);
        c.minimiseToTray = false;
        korvel::replace_desktop_config(*live, c);
        EXPECT_FALSE(
            shell::headless::fire_window_event(app, "main", window_event(K::close_requested)));
        EXPECT_TRUE(w.destroyed);
    });
}

TEST(WindowEvents, CloseWithoutSettingsHides) {
    testing_support::TestHome home;
    testing_support::run_client(
        [](shell::App& app) {
            EXPECT_TRUE(
                shell::headless::fire_window_event(app, "main", window_event(K::close_requested)));
            EXPECT_FALSE(shell::headless::window(app).visible);
            // No GamingState: no evaluation.
            EXPECT_TRUE(event_payloads(app, "korvel-gaming-throttle").empty());
        },
        [](shell::Builder& b) {
            b.setup_hook = [](const shell::AppHandle& app) -> std::expected<void, std::string> {
                auto w = korvel::create_korvel_main_window(*app, true, false);
                if (!w) return std::unexpected(w.error());
                return korvel::install_main_window_event_hook(*w);
            };
        });
}

TEST(WindowEvents, EveryEventAnnouncesTheThrottle) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        const K kinds[] = {K::moved,         K::moved,     K::resized,
                           K::focus_changed, K::drag_drop, K::scale_factor_changed,
                           K::theme_changed, K::moved};
        std::size_t n = 0;
        for (auto kind : kinds) {
            shell::headless::fire_window_event(app, "main",
                                               window_event(kind, kind == K::focus_changed));
            EXPECT_EQ(event_payloads(app, "korvel-gaming-throttle").size(), ++n);
        }
        EXPECT_EQ(event_payloads(app, "korvel-gaming-throttle").back(),
                  R"({"background":false,"gamingMode":true,"frameRate":60})");
    });
}

} // namespace
