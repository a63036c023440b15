// The tray: its menu, tooltip and icon, and what its two hooks do to the main window.
#include "app_context.h"
#include "lib/run.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using E = shell::TrayIconEvent;

E click(E::Kind kind, E::Button button, E::State state) {
    E e;
    e.kind = kind;
    e.button = button;
    e.state = state;
    return e;
}

// The items are compared as an ordered list, so moving an entry fails the test just as renaming it
// does. "version" is the one disabled item, there to be read and not clicked.
TEST(Tray, MenuTooltipAndIcon) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        const auto& tray = shell::headless::recorder(app).trays.at("main");
        std::vector<std::tuple<std::string, std::string, bool>> items;
        for (const auto& i : tray.tray.menu)
            items.emplace_back(i.id, i.text, i.enabled);
        EXPECT_EQ(items, (decltype(items){{"version", "Version 1.6.0-korvel.5", false},
                                          {"show", "Show App", true},
                                          {"hide", "Hide App", true},
                                          {"quit", "Quit App", true}}));
        EXPECT_EQ(tray.tooltip, "Korvel Chat");
        const auto& icon = shell::app_context(app).default_window_icon;
        // Both icons must be present or both absent; pixels are compared only when there is one.
        ASSERT_EQ(tray.tray.icon.has_value(), icon.has_value());
        if (icon) {
            EXPECT_EQ(tray.tray.icon->pixels, icon->pixels);
        }
    });
}

// Of these events only a left click with the button up acts, hiding a visible window or showing
// and focusing a hidden one. A press reports down and then up, so reacting to both would toggle
// twice and leave the window as it was.
TEST(Tray, IconClicks) {
    struct Case {
        E event;
        bool visible_before;
        std::vector<std::string> ops;
    };
    const Case cases[] = {
        {click(E::Kind::click, E::Button::left, E::State::up), true, {"hide"}},
        {click(E::Kind::click, E::Button::left, E::State::up), false, {"show", "set_focus"}},
        {click(E::Kind::click, E::Button::left, E::State::down), true, {}},
        {click(E::Kind::click, E::Button::right, E::State::up), true, {}},
        {click(E::Kind::click, E::Button::middle, E::State::up), false, {}},
        {click(E::Kind::double_click, E::Button::left, E::State::up), true, {}},
        {click(E::Kind::enter, E::Button::left, E::State::up), true, {}},
    };
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        auto& w = shell::headless::window(app);
        for (const auto& c : cases) {
            // Clearing the log and forcing the visibility keeps each row independent of what the
            // previous one did.
            w.ops.clear();
            w.visible = c.visible_before;
            shell::headless::tray_icon_event(app, "main", c.event);
            EXPECT_EQ(w.ops, c.ops)
                << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button) << " "
                << static_cast<int>(c.event.state);
        }
        // A failed visibility question shows and focuses.
        w.ops.clear();
        // The last row left the window visible, so "show" here comes from the failed query and not
        // from a hidden window.
        shell::headless::recorder(app).query_errors[shell::WindowQuery::is_visible] = "?";
        shell::headless::tray_icon_event(app, "main", {});
        EXPECT_EQ(w.ops, (std::vector<std::string>{"show", "set_focus"}));
    });
}

TEST(Tray, MenuItems) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& w = shell::headless::window(app);
        w.ops.clear();
        // Clicks do not depend on the current state: two "show" clicks give three operations each
        // and two "hide" clicks one each, eight in all. "version", the capitalised "Quit" and the
        // empty id add nothing.
        for (std::string id : {"show", "show", "hide", "hide", "version", "Quit", ""})
            shell::headless::tray_menu_click(app, "main", id);
        EXPECT_EQ(w.ops, (std::vector<std::string>{"show", "unminimise", "set_focus", "show",
                                                   "unminimise", "set_focus", "hide", "hide"}));
    });
}

// Builds the app itself because run_client ends with exit code 0 anyway, which would hide a "quit"
// that does nothing. Here the fallback asks for 9, so 0 proves that the menu's exit came first.
TEST(Tray, QuitEndsTheLoopWithZero) {
    testing_support::TestHome home;
    auto app = shell::build_app(korvel::configure_builder(), korvel::build_app_context({}));
    ASSERT_TRUE(app);
    shell::headless::post(**app, [&] {
        shell::headless::tray_menu_click(**app, "main", "quit");
        shell::exit_app(**app, 9); // reached only when "quit" queued nothing
    });
    EXPECT_EQ(shell::run_event_loop(*app), 0);
}

} // namespace
