// The shell's own command groups as a page of the main window calls them.
#include "support/page_calls.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <set>
#include <shell/permissions.h>
#include <shell/tray.h>

namespace {

using shell::Json;
using shell::headless::invoke;
using testing_support::open_main_window;
using testing_support::run_client;
using testing_support::value;

// These end or replace the process, or reach the update server: only their presence is checked.
const std::set<std::string> not_run = {"plugin:process|exit",
                                       "plugin:process|restart",
                                       "plugin:updater|check",
                                       "plugin:updater|download",
                                       "plugin:updater|download_and_install",
                                       "plugin:updater|install"};

using CommandGroups = testing_support::ClientTest;
using WindowGroup = testing_support::ClientTest;
using MenuGroup = testing_support::ClientTest;
using TrayGroup = testing_support::ClientTest;

// Every key of the client's page permission set, as the gate admits it from the main window.
TEST_F(CommandGroups, EveryAdmittedKeyReachesAHandler) {
    run_client([](shell::App& app) {
        open_main_window(app);
        const auto& admitted = shell::app_context(app).permissions->allowed_commands;
        // Pinned on purpose: a permission added or removed changes the count, and the new figure
        // has to be entered here.
        EXPECT_EQ(admitted.size(), 142u);
        for (const auto& [key, grants] : admitted) {
            auto bar = key.find('|');
            ASSERT_NE(bar, std::string::npos) << key;
            // Skips the seven characters of the plugin: prefix. For plugin:window|title the bar is
            // at 13, so six characters from 7 give window and the rest after the bar gives title.
            auto plugin = key.substr(7, bar - 7), command = key.substr(bar + 1);
            if (not_run.contains(key)) {
                // Looks the handler up in the command table instead of calling it.
                EXPECT_TRUE(app.plugin_commands[plugin].contains(command)) << key;
                continue;
            }
            // Only a label is passed, so many commands will refuse for want of arguments. That
            // still proves the handler was reached; just the three answers below, for an unknown
            // plugin, an unknown command or a closed gate, count as failures.
            auto a = invoke(app, key, {{"label", "main"}});
            EXPECT_NE(value(a), "plugin " + plugin + " not found") << key;
            EXPECT_NE(value(a), "Command " + key + " not found") << key;
            EXPECT_NE(value(a), "Command " + key + " not allowed by ACL") << key;
        }
    });
}

TEST_F(WindowGroup, GettersAnswerFromTheWindowInPhysicalPixels) {
    run_client([](shell::App& app) {
        open_main_window(app);
        auto& w = shell::headless::window(app);
        // Set directly on the headless window, so the expected is_focused answer does not depend
        // on how the window was opened.
        w.focused = true;
        const Json label = {{"label", "main"}};
        // Logical sizes are scaled and then cut towards zero: 801 at a scale of 1.25 is 1001.25
        // and gives 1001.
        auto px = [&](double logical) { return static_cast<int>(logical * w.scale_factor); };
        const int width = px(w.options.inner_size.width), height = px(w.options.inner_size.height);
        // Already in physical pixels, so it is added unscaled. It makes the outer height larger
        // than the inner one and moves the inner position down by the same amount; an undecorated
        // window has both equal.
        const int bar = w.options.decorations ? w.title_bar : 0;
        const std::pair<const char*, Json> cases[] = {
            {"is_visible", w.visible},
            {"is_focused", true},
            {"is_maximized", false},
            {"scale_factor", w.scale_factor},
            {"inner_size", {{"width", width}, {"height", height}}},
            {"outer_size", {{"width", width}, {"height", height + bar}}},
            {"outer_position", {{"x", w.x}, {"y", w.y}}},
            {"inner_position", {{"x", w.x}, {"y", w.y + bar}}},
            {"title", w.options.title},
            {"theme", "light"},
            {"is_decorated", w.options.decorations},
            {"get_all_windows", {"main"}},
        };
        for (const auto& [command, expected] : cases) {
            auto a = invoke(app, std::string("plugin:window|") + command, label);
            EXPECT_TRUE(a.ok) << command << ": " << a.json;
            EXPECT_EQ(value(a), expected) << command;
        }
        auto monitors = value(invoke(app, "plugin:window|available_monitors", label));
        // An assertion, as the next line indexes the first monitor.
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_EQ(monitors[0]["workArea"]["size"], Json({{"width", 1920}, {"height", 1040}}));
        EXPECT_EQ(value(invoke(app, "plugin:window|monitor_from_point",
                               {{"label", "main"}, {"x", 100}, {"y", 100}}))["name"],
                  "headless-0");
        // Five pixels left of the screen: a point on no monitor gives null, not the nearest
        // monitor.
        EXPECT_EQ(invoke(app, "plugin:window|monitor_from_point",
                         {{"label", "main"}, {"x", -5}, {"y", 100}})
                      .json,
                  "null");
        // The page fills the window's inner area, so the title bar must not be counted in its
        // size.
        EXPECT_EQ(value(invoke(app, "plugin:webview|webview_size", label)),
                  Json({{"width", width}, {"height", height}}));
        EXPECT_EQ(value(invoke(app, "plugin:webview|get_all_webviews")), Json({"main"}));

        auto android = invoke(app, "plugin:window|activity_name", label);
        EXPECT_FALSE(android.ok);
        EXPECT_EQ(value(android), "activity_name is only available on Android");
        auto missing = invoke(app, "plugin:window|title", {{"label", "settings"}});
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(value(missing), "window not found: settings");
    });
}

TEST_F(WindowGroup, TogglesActOnTheWindow) {
    run_client([](shell::App& app) {
        open_main_window(app);
        auto& w = shell::headless::window(app);
        const Json label = {{"label", "main"}};
        EXPECT_TRUE(invoke(app, "plugin:window|internal_toggle_maximize", label).ok);
        EXPECT_TRUE(w.maximised);
        EXPECT_TRUE(invoke(app, "plugin:window|internal_toggle_maximize", label).ok);
        EXPECT_FALSE(w.maximised);
        // The exact list shows that each toggle made one native call and that opening the window
        // made none of its own.
        EXPECT_EQ(w.ops, (std::vector<std::string>{"maximise", "unmaximise"}));
        EXPECT_TRUE(invoke(app, "plugin:webview|internal_toggle_devtools", label).ok);
        EXPECT_TRUE(w.devtools_open);
    });
}

// A page's menu: made, filled, read back, and shown on its tray icon.
struct PageMenu {
    // A reference, so a PageMenu must not outlive the run_client callback that was given the app.
    shell::App& app;
    // Returns the item as rid, kind and id, the same shape in which the items and get commands
    // answer, so tests can compare whole objects. The handler is the channel number on which the
    // page hears of clicks.
    Json make(const char* kind, Json options, int handler = 0) {
        auto a = invoke(app, "plugin:menu|new",
                        {{"kind", kind}, {"options", std::move(options)}, {"handler", handler}});
        EXPECT_TRUE(a.ok) << a.json;
        auto made = value(a);
        return {{"rid", made["rid"]}, {"kind", kind}, {"id", made["id"]}};
    }
    // Sends the kind along with the resource id, since the command checks that the two agree. The
    // target's values are written last and replace any of the same name in extra.
    shell::Answer call(const char* command, const Json& target, Json extra = Json::object()) {
        extra["rid"] = target["rid"];
        extra["kind"] = target["kind"];
        return invoke(app, std::string("plugin:menu|") + command, extra);
    }
};

// The form in which items are handed to a menu: the resource id and kind identify them, and the
// item's own id is left out.
Json item_ref(const Json& item) {
    return {{"rid", item["rid"]}, {"kind", item["kind"]}};
}

TEST_F(MenuGroup, ItemsAreHeldInOrderAndReadBack) {
    run_client([](shell::App& app) {
        PageMenu m{app};
        auto open = m.make("MenuItem", {{"id", "open"}, {"text", "Open"}});
        auto mute = m.make("Check", {{"id", "mute"}, {"text", "Mute"}, {"checked", true}});
        auto sub = m.make("Submenu", {{"text", "More"}, {"items", {item_ref(mute)}}});
        auto menu = m.make("Menu", {{"items", {item_ref(open)}}});

        // Appending gives open, sub; inserting at 1 then gives open, separator, sub. Reading the
        // list back proves both the order and that the insert replaced nothing.
        EXPECT_TRUE(m.call("append", menu, {{"items", {item_ref(sub)}}}).ok);
        EXPECT_TRUE(m.call("insert", menu,
                           {{"items", {item_ref(m.make("Predefined", {{"item", "Separator"}}))}},
                            {"position", 1}})
                        .ok);
        auto items = value(m.call("items", menu));
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0], open);
        EXPECT_EQ(items[1]["kind"], "Predefined");
        EXPECT_EQ(items[2]["id"], sub["id"]);
        EXPECT_EQ(value(m.call("get", sub, {{"id", "mute"}})), mute);
        EXPECT_EQ(m.call("get", menu, {{"id", "mute"}}).json, "null"); // direct items only

        EXPECT_EQ(value(m.call("is_checked", mute)), true);
        // The change is made through the resource and read back through it, which shows that state
        // lives in the shell and not in the reference the page holds.
        EXPECT_TRUE(m.call("set_checked", mute, {{"checked", false}}).ok);
        EXPECT_EQ(value(m.call("is_checked", mute)), false);
        EXPECT_TRUE(m.call("set_text", open, {{"text", "Open…"}}).ok);
        EXPECT_EQ(value(m.call("text", open)), "Open…");
        // Answers with the item it took out, leaving open and sub. A position past the end is not
        // an error here but gives null, unlike insert below.
        EXPECT_EQ(value(m.call("remove_at", menu, {{"position", 1}}))["kind"], "Predefined");
        EXPECT_EQ(m.call("remove_at", menu, {{"position", 9}}).json, "null");

        struct Refusal {
            shell::Answer answer;
            std::string error;
        };
        // The calls run in this order while the array is built. The menu has two items left by
        // now, so inserting at 5 is out of range. The last case names a real resource but the
        // wrong kind, which must be refused rather than treated as a Check.
        const Refusal refusals[] = {
            {m.call("append", sub, {{"items", {item_ref(sub)}}}), "a menu cannot contain itself"},
            {m.call("append", mute, {{"items", {item_ref(open)}}}),
             "`append` does not apply to a Check"},
            {m.call("is_checked", open), "`is_checked` does not apply to a MenuItem"},
            {m.call("insert", menu, {{"items", {item_ref(open)}}, {"position", 5}}),
             "position 5 is out of range"},
            {m.call("popup", menu), "popup menus are not supported on this platform"},
            {m.call("set_as_help_menu_for_nsapp", menu),
             "set_as_help_menu_for_nsapp is only available on macOS"},
            {invoke(app, "plugin:menu|new", {{"kind", "Icon"}, {"options", Json::object()}}),
             "unknown menu item kind `Icon`"},
            {m.call("text", {{"rid", open["rid"]}, {"kind", "Check"}}),
             "resource id " + open["rid"].dump() + " is not a Check"},
        };
        for (const auto& r : refusals) {
            EXPECT_FALSE(r.answer.ok) << r.error;
            EXPECT_EQ(value(r.answer), r.error);
        }
        EXPECT_EQ(invoke(app, "plugin:menu|set_as_window_menu",
                         {{"rid", menu["rid"]}, {"window", "main"}})
                      .json,
                  "null");
    });
}

// Channels 40, 41 and 42 belong to the tray, Quit and Mute, so the number in a message tells which
// of them was meant to receive it.
TEST_F(TrayGroup, ThePageTrayShowsItsMenuAndReportsClicksOnChannels) {
    run_client([](shell::App& app) {
        open_main_window(app);
        PageMenu m{app};
        auto quit = m.make("MenuItem", {{"id", "quit"}, {"text", "Quit"}}, 41);
        auto mute = m.make("Check", {{"id", "mute"}, {"text", "Mute"}}, 42);
        auto sub = m.make("Submenu", {{"text", "More"}, {"items", {item_ref(mute)}}});
        auto menu = m.make("Menu", {{"items", {item_ref(quit), item_ref(sub)}}});
        auto made =
            invoke(app, "plugin:tray|new",
                   {{"options", {{"id", "page"}, {"menu", item_ref(menu)}, {"tooltip", "hi"}}},
                    {"handler", 40}});
        ASSERT_TRUE(made.ok) << made.json;
        auto rid = value(made)["rid"];
        EXPECT_EQ(value(made)["id"], "page");

        auto& rec = shell::headless::recorder(app);
        ASSERT_EQ(rec.trays.size(), 2u); // the client's own and the page's
        // Takes the second tray as the page's, which holds while the client's own sorts first; the
        // assertion below stops the test if it does not.
        auto native = std::next(rec.trays.begin())->first;
        ASSERT_NE(native, "main");
        // Reads the record anew on each call, so the same lambda shows the menu before and after a
        // change. The submenu's items appear in its place and its own title does not.
        auto labels = [&] {
            std::vector<std::string> out;
            for (const auto& item : rec.trays.at(native).tray.menu)
                out.push_back(item.text);
            return out;
        };
        EXPECT_EQ(labels(), (std::vector<std::string>{"Quit", "Mute"}));
        EXPECT_EQ(rec.trays.at(native).tooltip, "hi");

        // A change to a shown menu reaches the tray.
        EXPECT_TRUE(m.call("set_text", quit, {{"text", "Leave"}}).ok);
        EXPECT_EQ(labels(), (std::vector<std::string>{"Leave", "Mute"}));

        auto& page = shell::headless::window(app).page_messages;
        // Drops what setting up has sent, so the count below covers just the two clicks.
        page.clear();
        // Mute sits inside the submenu, yet its click is found by id and goes to its own channel,
        // not to the tray's.
        shell::headless::tray_menu_click(app, native, "mute");
        shell::headless::tray_icon_event(app, native, {});
        ASSERT_EQ(page.size(), 2u);
        EXPECT_EQ(Json::parse(page[0]),
                  Json({{"kind", "event"}, {"event", "channel"}, {"id", 42}, {"payload", "mute"}}));
        auto click = Json::parse(page[1]);
        EXPECT_EQ(click["id"], 40);
        EXPECT_EQ(click["payload"]["type"], "Click");
        EXPECT_EQ(click["payload"]["id"], "page");
        // Mute was made without a checked state, so the click itself must have switched it on.
        EXPECT_EQ(value(m.call("is_checked", mute)), true);

        // Hiding removes the native icon altogether. Showing must bring it back under the same
        // native name, with the page's resource id still valid in between.
        EXPECT_TRUE(invoke(app, "plugin:tray|set_visible", {{"rid", rid}, {"visible", false}}).ok);
        EXPECT_FALSE(rec.trays.contains(native));
        EXPECT_TRUE(invoke(app, "plugin:tray|set_visible", {{"rid", rid}, {"visible", true}}).ok);
        ASSERT_TRUE(rec.trays.contains(native));
        // A null menu empties the icon's menu but leaves the icon in place.
        EXPECT_TRUE(invoke(app, "plugin:tray|set_menu", {{"rid", rid}, {"menu", nullptr}}).ok);
        EXPECT_TRUE(rec.trays.at(native).tray.menu.empty());
        // Closing the resource takes the icon with it, and the client's own tray must survive
        // that.
        EXPECT_TRUE(invoke(app, "plugin:resources|close", {{"rid", rid}}).ok);
        EXPECT_FALSE(rec.trays.contains(native));
        EXPECT_TRUE(rec.trays.contains("main"));
    });
}

} // namespace
