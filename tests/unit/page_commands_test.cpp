// The small page commands: window actions, badge and tooltip, session type, versions, logs.
#include "app_context.h"
#include "config/desktop_config.h"
#include "lib/page_commands.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>
#include <shell/clock.h>

namespace {

using shell::Json;
using testing_support::call_command;

void set_minimise_to_tray(shell::App& app, bool on) {
    auto live = shell::get_managed_state<korvel::LiveDesktopConfig>(app);
    // Changes one field on a copy of the current settings and puts the whole back, so the other
    // settings keep their values.
    auto c = korvel::current_desktop_config(*live);
    c.minimiseToTray = on;
    korvel::replace_desktop_config(*live, c);
}

TEST(WindowCommands, MinimiseAndCloseFollowMinimiseToTray) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& w = shell::headless::window(app);
        EXPECT_EQ(call_command(app, "minimise").json, "null");
        EXPECT_TRUE(w.minimised);
        // No setting has been changed yet, so this also pins the default: closing hides the window
        // and keeps it alive.
        EXPECT_EQ(call_command(app, "close_window").json, "null");
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.destroyed);
        set_minimise_to_tray(app, false);
        EXPECT_EQ(call_command(app, "close_window").json, "null");
        EXPECT_FALSE(w.destroyed); // posted, not run inside the command
        // The close runs from the event loop, so the loop must turn before the window can be seen
        // as destroyed.
        shell::headless::pump_until(app, [&] { return w.destroyed; });
        EXPECT_TRUE(w.destroyed);
        // The recorded order shows that each close did one thing: the first only hid the window,
        // the second closed it without hiding it again.
        EXPECT_EQ(w.ops, (std::vector<std::string>{"minimise", "hide", "close"}));
    });
}

TEST(WindowCommands, ReloadGoesToTheOriginWithTheTime) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        auto& w = shell::headless::window(app);
        // Holds the clock at 1234567 ms after the epoch, so the number in the reload address can
        // be compared exactly.
        shell::set_clock_seam(
            {[] { return shell::SystemTime(std::chrono::milliseconds(1234567)); }, {}});
        EXPECT_EQ(call_command(app, "reload_client").json, "null");
        // Puts the real clock back. The seam is set without naming an app, so it is not tied to
        // this client and should not stay set past the command under test.
        shell::set_clock_seam({});
        EXPECT_EQ(w.url, std::string(korvel::APP_ORIGIN) + "/?korvel_reload=1234567");
        EXPECT_EQ(w.ops.back(), "navigate " + w.url);
    });
}

TEST(WindowCommands, BadgeAndTooltip) {
    struct Case {
        int count;
        std::optional<std::int64_t> badge;
        std::string tooltip;
    };
    // Zero clears the badge altogether, while -1 stands for unread without a number: the badge is
    // present with the value 0. The zero case comes after others that set a badge, so there is
    // something to clear. The largest int passes through without wrapping.
    const Case cases[] = {
        {3, 3, "Korvel Chat \u2014 3 notifications"},
        {1, 1, "Korvel Chat \u2014 1 notifications"},
        {-1, 0, "Korvel Chat \u2014 unread"},
        {0, std::nullopt, "Korvel Chat"},
        {2147483647, 2147483647, "Korvel Chat \u2014 2147483647 notifications"},
    };
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        auto& w = shell::headless::window(app);
        // at throws if the client made no tray named main, so a missing tray fails the test here
        // instead of comparing an empty tooltip.
        auto& tray = shell::headless::recorder(app).trays.at("main");
        for (const auto& c : cases) {
            EXPECT_EQ(call_command(app, "set_badge_count", Json{{"count", c.count}}).json, "null");
            EXPECT_EQ(w.badge, c.badge) << c.count;
            EXPECT_EQ(tray.tooltip, c.tooltip);
        }
    });
}

TEST(WindowCommands, BadgeWithoutTray) {
    testing_support::TestHome home;
    testing_support::run_client_with_setup(
        [](shell::App& app) {
            // The recorder reports an error for the tray, so there is no tooltip to update. The
            // command still answers null and the window badge is still set.
            EXPECT_EQ(call_command(app, "set_badge_count", Json{{"count", 4}}).json, "null");
            EXPECT_EQ(shell::headless::window(app).badge, 4);
        },
        [](shell::App& app) { shell::headless::recorder(app).tray_error = "no tray host"; });
}

TEST(SystemCommands, WaylandRule) {
    using O = std::optional<std::string>;
    struct Case {
        O session, display;
        bool wayland;
    };
    // Either variable is enough. The session type must equal wayland in full, with case ignored,
    // so a trailing space or a missing letter fails. The display only has to be set: an empty one
    // counts, and it wins over a session of x11.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {"wayland", std::nullopt, true},
        {"WAYLAND", std::nullopt, true},     {"WayLand", std::nullopt, true},
        {"x11", std::nullopt, false},        {"wayland ", std::nullopt, false},
        {"waylan", std::nullopt, false},     {std::nullopt, "", true},
        {"x11", "wayland-0", true},          {"", std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korvel::is_wayland_session(c.session, c.display), c.wayland)
            << c.session.value_or("(unset)") << " / " << c.display.value_or("(unset)");

    testing_support::TestHome home;
    // With a session type of tty only the display can decide, so the two runs below differ by that
    // variable alone.
    home.env.set("XDG_SESSION_TYPE", "tty");
    home.env.set("WAYLAND_DISPLAY", "");
    testing_support::run_client(
        [](shell::App& app) { EXPECT_EQ(call_command(app, "is_wayland").json, "true"); });
    home.env.set("WAYLAND_DISPLAY", "\xff"); // not Unicode: as if unset
    testing_support::run_client(
        [](shell::App& app) { EXPECT_EQ(call_command(app, "is_wayland").json, "false"); });
}

TEST(SystemCommands, Versions) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        // Compared as text, so the order of the keys is part of what is checked: mirel comes after
        // node, which is not alphabetical.
        EXPECT_EQ(
            call_command(app, "get_versions").json,
            R"({"chrome":"webview","desktop":"1.6.0-korvel.5","electron":"mirel","node":"","mirel":"2.12.4"})");
    });
    // The pre-release and build parts must both survive being parsed and written out again.
    EXPECT_EQ(
        korvel::versions_json(*shell::parse_semver("2.0.0-rc.1+b.7")),
        R"({"chrome":"webview","desktop":"2.0.0-rc.1+b.7","electron":"mirel","node":"","mirel":"2.12.4"})");
}

TEST(SystemCommands, OpenLogsFolderRecreatesIt) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        const auto logs = home.data_dir() / "logs";
        std::filesystem::remove_all(logs);
        EXPECT_EQ(call_command(app, "open_logs_folder").json, "null");
        EXPECT_TRUE(std::filesystem::is_directory(logs));
        EXPECT_TRUE(std::filesystem::is_empty(logs));
        EXPECT_EQ(shell::headless::recorder(app).opened, (std::vector<std::string>{logs.string()}));

        // From here the recorder fails each attempt to open something, and the page gets that
        // message as the answer.
        shell::headless::recorder(app).open_error = "no file manager";
        EXPECT_EQ(testing_support::answer_text(call_command(app, "open_logs_folder")),
                  "no file manager");
        // A plain file at this path stops the folder from being created. open_error is still set,
        // so an answer other than its text shows that the command failed on the folder before it
        // tried to open anything.
        std::filesystem::remove_all(logs);
        testing_support::write_file(logs, "a file where the folder should be");
        auto a = call_command(app, "open_logs_folder");
        EXPECT_FALSE(a.ok);
        EXPECT_NE(testing_support::answer_text(a), "no file manager");
    });
}

} // namespace

namespace {

// Through the page path: the page's call, the shell's gate, and events at the page's listener.
TEST(PageRoundTrip, CommandsAnswersAndEventsAtThePage) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        using shell::headless::invoke;
        auto& w = shell::headless::window(app);
        // The handler number given here comes back as the id of each event message, which is how
        // the page finds its listener.
        ASSERT_TRUE(
            invoke(app, "plugin:event|listen", Json{{"event", "config"}, {"handler", 7}}).ok);

        EXPECT_EQ(invoke(app, "set_badge_count", Json{{"count", 5}}).json, "null");
        EXPECT_EQ(shell::headless::recorder(app).trays.at("main").tooltip,
                  "Korvel Chat \u2014 5 notifications");

        // The unknown key beside patch must not make the call fail.
        Json payload = {{"extra", 1}};
        payload["patch"] = {{"spellchecker", false}};
        auto set = invoke(app, "set_desktop_config", payload);
        ASSERT_TRUE(set.ok) << set.json;
        EXPECT_EQ(Json::parse(set.json)["spellchecker"], false);
        ASSERT_FALSE(w.page_messages.empty());
        // The event carries the same full configuration as the command's answer, not just the
        // patch, so a listener need not merge anything.
        EXPECT_EQ(Json::parse(w.page_messages.back()), (Json{{"kind", "event"},
                                                             {"event", "config"},
                                                             {"id", 7},
                                                             {"payload", Json::parse(set.json)}}));

        // The command toggles and answers with the new state, hence true and then false.
        EXPECT_EQ(invoke(app, "maximise").json, "true");
        EXPECT_EQ(invoke(app, "maximise").json, "false");
        EXPECT_EQ(invoke(app, "get_autostart").json, "false");

        // Other pages never reach the client's commands.
        auto refused = invoke(app, "get_versions", Json::object(), "https://other.example/");
        // The same command succeeds from the client's own page, so the refusal comes from the
        // origin passed to invoke, and the answer names the command.
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(testing_support::answer_text(refused), "Command get_versions not allowed by ACL");
    });
}

} // namespace
