// The desktop settings at start: which stored records are kept, which fall back to the
// defaults, and what the settings file holds afterwards.
#include "config/desktop_config.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace {

using korvel::DesktopConfig;
using shell::Json;

const char* kFirstStartFile = R"({
  "config": {
    "customFrame": true,
    "firstLaunch": false,
    "gamingMode": true,
    "hardwareAcceleration": true,
    "lastLaunchedDesktopVersion": "",
    "minimiseToTray": true,
    "spellchecker": true,
    "startMinimisedToTray": false,
    "windowState": {
      "height": 0,
      "isMaximised": false,
      "width": 0,
      "x": 0,
      "y": 0
    }
  }
})";

struct Started {
    DesktopConfig live;
    std::string file_after_setup;
    std::string file; // after exit, when every opened store is written once more
    std::vector<std::string> config_events;
};

Started start(testing_support::TestHome& home, const std::optional<std::string>& stored) {
    auto path = home.data_dir() / "desktop-config.json";
    if (stored) testing_support::write_file(path, *stored);
    Started s;
    testing_support::run_client([&](shell::App& app) {
        s.live = korvel::current_desktop_config(
            *shell::get_managed_state<korvel::LiveDesktopConfig>(app));
        s.file_after_setup = testing_support::read_file(path);
        for (const auto& e : shell::headless::recorder(app).events)
            if (e.name == "config") s.config_events.push_back(e.payload);
    });
    s.file = testing_support::read_file(path);
    return s;
}

Json stored_config(const std::string& file) {
    return Json::parse(file)["config"];
}

TEST(SettingsAtStart, FirstStartWritesTheDefaultsExactly) {
    testing_support::TestHome home;
    auto s = start(home, std::nullopt);
    EXPECT_EQ(s.file, kFirstStartFile);
    EXPECT_FALSE(s.live.firstLaunch);
    ASSERT_EQ(s.config_events.size(), 1u);
    EXPECT_EQ(
        s.config_events[0],
        R"({"firstLaunch":false,"customFrame":true,"minimiseToTray":true,"startMinimisedToTray":false,"spellchecker":true,"hardwareAcceleration":true,"gamingMode":true,"lastLaunchedDesktopVersion":"","windowState":{"x":0,"y":0,"width":0,"height":0,"isMaximised":false}})");
}

TEST(SettingsAtStart, StoredRecordsKeptOrReplacedByTheDefaults) {
    Json good = {{"firstLaunch", false},
                 {"customFrame", false},
                 {"minimiseToTray", false},
                 {"startMinimisedToTray", false},
                 {"spellchecker", false},
                 {"hardwareAcceleration", false},
                 {"gamingMode", false},
                 {"lastLaunchedDesktopVersion", "1.5.0"},
                 {"windowState",
                  {{"x", -5}, {"y", 7}, {"width", 800}, {"height", 600}, {"isMaximised", true}}}};
    auto with = [&](const char* key, Json v) {
        Json c = good;
        c[key] = std::move(v);
        return Json{{"config", c}}.dump();
    };
    auto window_with = [&](const char* key, Json v) {
        Json c = good;
        c["windowState"][key] = std::move(v);
        return Json{{"config", c}}.dump();
    };
    Json as_array = Json::array(
        {false, false, false, false, false, false, false, "1.5.0", good["windowState"]});
    struct Case {
        std::string name, stored;
        bool kept;
    } cases[] = {
        {"valid record", Json{{"config", good}}.dump(), true},
        {"extra member", with("extraMember", 1), true},
        {"x as 1.5", window_with("x", 1.5), false},
        {"x as 1.0", window_with("x", 1.0), false},
        {"width -1", window_with("width", -1), false},
        {"width 4294967296", window_with("width", 4294967296LL), false},
        {"version null", with("lastLaunchedDesktopVersion", nullptr), false},
        {"gamingMode text", with("gamingMode", "false"), false},
        {"array of nine", Json{{"config", as_array}}.dump(), true},
        {"array of eight",
         [&] {
             Json a = as_array;
             a.erase(8);
             return Json{{"config", a}}.dump();
         }(),
         false},
        {"array of ten",
         [&] {
             Json a = as_array;
             a.push_back(1);
             return Json{{"config", a}}.dump();
         }(),
         false},
        {"not JSON", "{ this is not json", false},
        {"top-level array", "[1, 2, 3]", false},
        {"config absent", R"({"other": 1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TestHome home;
        auto s = start(home, c.stored);
        EXPECT_EQ(s.live.gamingMode, !c.kept) << "defaults have gamingMode true";
        EXPECT_FALSE(s.live.firstLaunch);
        if (!c.kept) {
            EXPECT_EQ(stored_config(s.file_after_setup), korvel::desktop_config_to_value(s.live))
                << "the defaults replace what was stored";
        } else {
            EXPECT_EQ(s.file_after_setup, c.stored) << "a settled record is not rewritten";
        }
    }
}

TEST(SettingsAtStart, SettledRecordIsNotRewrittenAndFirstLaunchIsRecordedOnce) {
    testing_support::TestHome home;
    std::string settled =
        R"({"config":{"firstLaunch":false,"customFrame":true,"minimiseToTray":true,)"
        R"("startMinimisedToTray":false,"spellchecker":true,"hardwareAcceleration":true,)"
        R"("gamingMode":true,"lastLaunchedDesktopVersion":"x","unused":[1],)"
        R"("windowState":{"x":0,"y":0,"width":0,"height":0,"isMaximised":false}},"other":true})";
    auto s = start(home, settled);
    EXPECT_EQ(s.file_after_setup, settled) << "not rewritten at start";
    EXPECT_EQ(Json::parse(s.file), Json::parse(settled))
        << "the save at exit writes the same content";

    testing_support::TestHome home2;
    Json first = Json::parse(settled);
    first["config"]["firstLaunch"] = true;
    auto s2 = start(home2, first.dump());
    auto file = Json::parse(s2.file);
    EXPECT_EQ(file["config"]["firstLaunch"], false);
    EXPECT_EQ(file["config"]["lastLaunchedDesktopVersion"], "x");
    EXPECT_EQ(file["other"], true) << "other top-level keys survive the save";
}

TEST(SettingsAtStart, EscapesInBothForms) {
    testing_support::TestHome home;
    std::string version = "a\"b\tc\x01";
    Json c = korvel::desktop_config_to_value(DesktopConfig{});
    c["firstLaunch"] = false;
    c["lastLaunchedDesktopVersion"] = version;
    auto s = start(home, Json{{"config", c}}.dump());
    EXPECT_EQ(s.live.lastLaunchedDesktopVersion, version);
    ASSERT_EQ(s.config_events.size(), 1u);
    EXPECT_NE(s.config_events[0].find(R"("lastLaunchedDesktopVersion":"a\"b\tc\u0001")"),
              std::string::npos);
}

TEST(SettingsAtStart, UnopenableStoreStartsWithDefaults) {
    testing_support::TestHome home;
    // A folder where the file should be: the store reads as empty and every save fails.
    std::filesystem::create_directories(home.data_dir() / "desktop-config.json");
    auto s = start(home, std::nullopt);
    EXPECT_FALSE(s.live.firstLaunch);
    EXPECT_TRUE(s.live.minimiseToTray);
    EXPECT_EQ(s.config_events.size(), 1u);
}

} // namespace
