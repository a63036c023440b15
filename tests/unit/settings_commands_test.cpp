// Patching the settings from the page, "maximise" and what each writes, sends and answers.
#include "config/desktop_config.h"
#include "lib/page_commands.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using korvel::DesktopConfig;
using shell::Json;
using testing_support::call_command;
using testing_support::event_payloads;

// Configs are compared as their written JSON, so a mismatch in any written field counts and the
// failure message shows both in full.
std::string text_of(const DesktopConfig& c) {
    std::string out;
    korvel::write_desktop_config_json(c, out);
    return out;
}

// Reads what is on disk, not what the client holds in memory. The result is dereferenced
// unchecked, so call this only when a complete file has been saved.
DesktopConfig stored_config(const testing_support::TestHome& home) {
    auto file = Json::parse(testing_support::read_file(home.data_dir() / "desktop-config.json"));
    return *korvel::desktop_config_from_value(file["config"]);
}

TEST(SetDesktopConfig, MergeConsequences) {
    DesktopConfig prev;
    prev.firstLaunch = false;
    prev.lastLaunchedDesktopVersion = "1.5.0";
    prev.windowState = {10, 20, 800, 600, false};

    // Each expectation starts from its own copy of prev, so a case states only what should differ
    // and cannot affect the next one.
    auto with = [&](auto change) {
        DesktopConfig c = prev;
        change(c);
        return c;
    };
    struct Case {
        const char* what;
        Json patch;
        DesktopConfig expected;
    };
    // A patch is applied whole or not at all. One wrong type, a null or an incomplete window state
    // leaves prev as it was, even if other members are valid. Unknown keys are ignored, and names
    // are case-sensitive, so "MinimiseToTray" changes nothing.
    const Case cases[] = {
        {"some keys of the right types",
         {{"minimiseToTray", false}, {"spellchecker", false}},
         with([](DesktopConfig& c) { c.minimiseToTray = c.spellchecker = false; })},
        {"a whole window state replaces the nested object",
         {{"windowState",
           {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"isMaximised", true}}}},
         with([](DesktopConfig& c) {
             c.windowState = {1, 2, 3, 4, true};
         })},
        {"a window state lacking members is no merge of members",
         {{"windowState", {{"isMaximised", true}}}, {"gamingMode", false}},
         prev},
        {"one wrong type drops the valid members too",
         {{"gamingMode", "false"}, {"minimiseToTray", false}},
         prev},
        {"null version", {{"lastLaunchedDesktopVersion", nullptr}}, prev},
        {"keys outside the nine", {{"theme", "dark"}, {"MinimiseToTray", false}}, prev},
        {"firstLaunch can be set", {{"firstLaunch", true}}, with([](DesktopConfig& c) {
             c.firstLaunch = true;
         })},
        {"null", nullptr, prev},
        {"array", Json::array({false}), prev},
        {"text", "minimiseToTray", prev},
        {"empty object", Json::object(), prev},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(korvel::apply_desktop_config_patch(prev, c.patch)), text_of(c.expected))
            << c.what;
}

TEST(SetDesktopConfig, SavesSendsAndAnswersThenThrottleOnlyOnAGamingChange) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        auto& events = shell::headless::recorder(app).events;
        // Drops the events sent during start-up, so that the counts below belong to the commands
        // alone.
        events.clear();
        auto a = call_command(app, "set_desktop_config",
                              shell::Json{{"patch", {{"minimiseToTray", false}}}});
        ASSERT_TRUE(a.ok) << a.json;
        DesktopConfig expected = stored_config(home);
        EXPECT_FALSE(expected.minimiseToTray);
        EXPECT_FALSE(expected.firstLaunch);
        // The answer, the event and the file must all carry the same text, with the stored config
        // as the reference.
        EXPECT_EQ(a.json, text_of(expected));
        EXPECT_EQ(event_payloads(app, "config"), (std::vector<std::string>{a.json}));
        EXPECT_TRUE(event_payloads(app, "korvel-gaming-throttle").empty());

        // A patch that does not decode: still saved, sent and answered, unchanged.
        std::filesystem::remove(home.data_dir() / "desktop-config.json");
        // The file was deleted just before, so finding it again afterwards proves that this call
        // wrote it and that no older copy is being read.
        auto same =
            call_command(app, "set_desktop_config", shell::Json{{"patch", {{"gamingMode", "no"}}}});
        EXPECT_EQ(same.json, a.json);
        EXPECT_EQ(text_of(stored_config(home)), a.json);
        EXPECT_EQ(event_payloads(app, "config").size(), 2u);

        events.clear();
        // Gaming mode was still on, so this is a real change and brings the throttle event. The
        // config event goes first, which makes the last recorded event the throttle one.
        auto off = call_command(app, "set_desktop_config",
                                shell::Json{{"patch", {{"gamingMode", false}}}});
        EXPECT_EQ(testing_support::event_names(app),
                  (std::vector<std::string>{"config", "korvel-gaming-throttle"}));
        EXPECT_EQ(Json::parse(events.back().payload)["gamingMode"], false);
        EXPECT_EQ(Json::parse(off.json)["gamingMode"], false);
        events.clear();
        // The same value again is no change: the config is still sent, but the throttle event is
        // not repeated.
        call_command(app, "set_desktop_config", shell::Json{{"patch", {{"gamingMode", false}}}});
        EXPECT_EQ(testing_support::event_names(app), (std::vector<std::string>{"config"}));
        EXPECT_EQ(call_command(app, "get_desktop_config").json, off.json);
    });
}

TEST(Maximise, TogglesRecordsAndSavesWithoutConfigEvent) {
    testing_support::TestHome home;
    testing_support::run_client([&](shell::App& app) {
        shell::headless::recorder(app).events.clear();
        auto& w = shell::headless::window(app);
        // The answer is the state after the toggle, not the one before it.
        EXPECT_EQ(call_command(app, "maximise").json, "true");
        EXPECT_TRUE(w.maximised);
        EXPECT_TRUE(stored_config(home).windowState.isMaximised);
        EXPECT_EQ(call_command(app, "maximise").json, "false");
        EXPECT_FALSE(w.maximised);
        EXPECT_FALSE(stored_config(home).windowState.isMaximised);
        EXPECT_EQ(w.ops, (std::vector<std::string>{"maximise", "unmaximise"}));
        // The window state was saved twice above, yet the page is not told through a config event.
        EXPECT_TRUE(event_payloads(app, "config").empty());

        // A failed question counts as restored.
        w.maximised = true;
        // The window really is maximised, but the query fails and is read as "not maximised". The
        // toggle therefore maximises again and answers true, where a working query would have led
        // to false.
        shell::headless::recorder(app).query_errors[shell::WindowQuery::is_maximised] = "?";
        EXPECT_EQ(call_command(app, "maximise").json, "true");
        // Cleared so that the next answer comes from the missing window and not from the failing
        // query.
        shell::headless::recorder(app).query_errors.clear();

        // No window: false, nothing written.
        std::filesystem::remove(home.data_dir() / "desktop-config.json");
        // With the file removed first, its absence afterwards shows that the command saved
        // nothing.
        w.destroyed = true;
        EXPECT_EQ(call_command(app, "maximise").json, "false");
        EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "desktop-config.json"));
    });
}

} // namespace
