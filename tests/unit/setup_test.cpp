// Setup's later steps: the main window's options, the order of what setup places and sends,
// and which failures end start-up.
#include "app_context.h"
#include "config/desktop_config.h"
#include "gaming/gaming_throttle.h"
#include "lib/main_window.h"
#include "lib/startup_log.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;

// Collects the text of the log lines without time stamp and level. The 9 is the length of the
// marker searched for, so a line ending in "] [INFO] setup: begin" gives "setup: begin". Each line
// is expected to hold that marker. Folder listings have no fixed order, so tests that rely on the
// order of lines start the client once per home.
std::vector<std::string> log_messages(const testing_support::TestHome& home) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(home.data_dir() / "logs")) {
        std::istringstream in(testing_support::read_file(entry.path()));
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(line.find("] [INFO] ") + 9));
    }
    return out;
}

// Has to be called before the client starts, as the settings are read during setup. The record
// goes under the "config" key, the place where setup looks for it.
void store_config(const testing_support::TestHome& home, const korvel::DesktopConfig& c) {
    testing_support::write_file(home.data_dir() / "desktop-config.json",
                                Json{{"config", korvel::desktop_config_to_value(c)}}.dump());
}

// Runs with no stored settings, so the window is shaped by the defaults. The checks inside the
// callback see the app after setup, and the log is read once the run is over.
TEST(Setup, MainWindowOptionsAndStates) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        const auto& o = shell::headless::window(app).options;
        EXPECT_EQ(o.label, "main");
        EXPECT_EQ(o.url.href, std::string(korvel::APP_ORIGIN) + "/");
        EXPECT_EQ(o.title, "Korvel Chat");
        EXPECT_EQ(o.inner_size.width, 1280.0);
        EXPECT_EQ(o.inner_size.height, 720.0);
        EXPECT_EQ(o.min_inner_size.width, 300.0);
        EXPECT_EQ(o.min_inner_size.height, 300.0);
        EXPECT_FALSE(o.decorations); // customFrame defaults to on
        EXPECT_TRUE(o.visible);
        EXPECT_EQ(o.initialisation_script, embedded::bridge_js);
        EXPECT_FALSE(o.initialisation_script.empty());
        // The sizes are in bytes: 64 MiB for the disk cache and 32 MiB for the media cache.
        EXPECT_EQ(o.additional_browser_args,
                  "--disk-cache-size=67108864 --media-cache-size=33554432");
        // Only the presence of the two hooks is checked here, not what they decide.
        EXPECT_TRUE(o.navigation_hook && o.permission_hook);

        // The settings placed with firstLaunch false, the throttle from them, nothing evaluated.
        auto live = shell::get_managed_state<korvel::LiveDesktopConfig>(app);
        // The state is dereferenced on the next line, so the test cannot go on without it.
        ASSERT_TRUE(live);
        EXPECT_FALSE(korvel::current_desktop_config(*live).firstLaunch);
        auto gaming = shell::get_managed_state<korvel::GamingState>(app);
        ASSERT_TRUE(gaming);
        EXPECT_EQ(korvel::gaming_snapshot(*gaming), (korvel::GamingThrottle{false, true, 60}));
        EXPECT_FALSE(gaming->uiIdle.value);

        std::string config;
        korvel::write_desktop_config_json(korvel::current_desktop_config(*live), config);
        // The whole list is compared, so a second event of whatever name would fail as well as an
        // absent one.
        EXPECT_EQ(testing_support::event_names(app), (std::vector<std::string>{"config"}));
        EXPECT_EQ(testing_support::event_payloads(app, "config").front(), config);
    });
    const auto lines = log_messages(home);
    // Guards the size() - 2 below, which would wrap round on a shorter list. Only the tail is
    // compared because header lines come before it.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "setup: begin");
    EXPECT_EQ(lines.back(), "setup: complete");
}

// Each stored value differs from the default that the test above expects, so a setting that was
// ignored would show.
TEST(Setup, StoredSettingsShapeTheWindow) {
    testing_support::TestHome home;
    korvel::DesktopConfig c;
    c.firstLaunch = false;
    c.customFrame = false;
    c.startMinimisedToTray = true;
    c.gamingMode = false;
    // The size and the maximised flag differ from what the window gets, so applying them by
    // mistake would fail the checks on 1280 and maximised.
    c.windowState = {5, 6, 400, 300, true}; // never applied at start
    store_config(home, c);
    testing_support::run_client([&](shell::App& app) {
        auto& w = shell::headless::window(app);
        EXPECT_TRUE(w.options.decorations);
        // The options hold what was asked for when the window was made, the fields on the window
        // its present state. Both must say hidden, so nothing may show the window later in setup.
        EXPECT_FALSE(w.options.visible);
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.maximised);
        EXPECT_EQ(w.options.inner_size.width, 1280.0);
        std::string config;
        korvel::write_desktop_config_json(c, config);
        EXPECT_EQ(testing_support::event_payloads(app, "config"),
                  (std::vector<std::string>{config}));
        auto gaming = shell::get_managed_state<korvel::GamingState>(app);
        EXPECT_FALSE(korvel::gaming_snapshot(*gaming).gamingMode);
    });
}

// A failed tray costs only the tray: the config event is still sent, setup reports success and the
// log ends as usual.
TEST(Setup, TrayFailureIsLoggedAndSetupGoesOn) {
    testing_support::TestHome home;
    std::expected<void, std::string> result;
    testing_support::run_client_with_setup(
        [](shell::App& app) {
            EXPECT_TRUE(shell::headless::recorder(app).trays.empty());
            EXPECT_EQ(testing_support::event_names(app), (std::vector<std::string>{"config"}));
        },
        [](shell::App& app) {
            // This callback plants the error ahead of the tray step, while the checks above it run
            // on the finished app.
            shell::headless::recorder(app).tray_error = "no StatusNotifier host";
        },
        &result);
    EXPECT_TRUE(result);
    const auto lines = log_messages(home);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"setup: begin", "tray init failed: no StatusNotifier host",
                                        "setup: complete"}));
}

// Unlike the tray, the window is required. Its error text becomes the result of setup unchanged,
// and neither a tray nor an event may exist by then.
TEST(Setup, WindowFailureEndsStartUpWithItsText) {
    testing_support::TestHome home;
    std::expected<void, std::string> result;
    testing_support::run_client_with_setup(
        [](shell::App& app) {
            EXPECT_TRUE(shell::headless::recorder(app).trays.empty());
            EXPECT_TRUE(shell::headless::recorder(app).events.empty());
        },
        [](shell::App& app) { shell::headless::recorder(app).window_error = "no web view"; },
        &result);
    // error() may be read only when there is no value, so the test stops here if setup succeeded.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no web view");
    // With "setup: begin" as the last line, neither the tray step nor the end of setup was logged.
    EXPECT_EQ(log_messages(home).back(), "setup: begin");
}

TEST(SetupDeathTest, WindowFailureMessage) {
    // This style runs the test program afresh for the child instead of only forking, which matters
    // because start-up uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TestHome home;
    EXPECT_EXIT(testing_support::run_client({},
                                            [](shell::Builder& b) {
                                                auto setup = b.setup_hook;
                                                // Copies the real hook before replacing it. The
                                                // wrapper then calls that copy; going through
                                                // b.setup_hook would call itself without end.
                                                b.setup_hook = [setup](const shell::AppHandle& a) {
                                                    // Set from inside the hook because the recorder
                                                    // belongs to the app, which does not exist yet while
                                                    // the builder is being changed.
                                                    shell::headless::recorder(*a).window_error =
                                                        "no web view";
                                                    return setup(a);
                                                };
                                            }),
                testing::ExitedWithCode(1),
                "Failed to setup app: error encountered during setup hook: no web view\n");
}

} // namespace
