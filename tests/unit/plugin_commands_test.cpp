// The plugins' page commands in the real client: what a page may open, show, read and store.
#include "events.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <optional>
#include <shell/store.h>
#include <sys/utsname.h>

namespace {

using shell::Json;
using testing_support::run_client;
using testing_support::TestHome;

// Returns whatever JSON the answer carries, be it null, number, list or text, so one helper serves
// results and error texts alike.
Json value_of(const shell::Answer& a) {
    return Json::parse(a.json);
}

// A call from a page of the main window held by another web view than the main one.
shell::Answer invoke_from_webview(shell::App& app, const std::string& webview,
                                  const std::string& cmd, Json payload) {
    // The reply callback writes to this local by reference. The function therefore stays in the
    // pump loop below until the value is set or the wait gives up.
    std::optional<shell::Answer> answer;
    shell::detail::PageCall call;
    call.window_label = "main";
    call.webview_label = webview;
    call.url = "https://desktop.korvel.example/";
    call.request = Json{{"id", 7}, {"cmd", cmd}, {"payload", std::move(payload)}}.dump();
    // Splits the reply into the form that headless invoke returns, with the value as JSON text
    // again, so that value_of reads answers from both.
    call.reply = [&](std::string message) {
        auto m = Json::parse(message);
        answer = shell::Answer{m["ok"].get<bool>(), m["value"].dump()};
    };
    shell::detail::handle_page_call(app, std::move(call));
    // The reply may come only after handle_page_call has returned, so the loop has to run until it
    // is there.
    shell::headless::pump_until(app, [&] { return answer.has_value(); });
    // The inner quotes make the fallback a JSON string, so value_of can still parse it and the
    // test fails with a readable text.
    return answer.value_or(shell::Answer{false, "\"no answer\""});
}

TEST(PluginCommands, OpenerOpensOnlyTheFourSchemesWithoutAProgram) {
    // with is optional because an absent program and an empty one differ: the first is allowed,
    // the second is refused like any other program.
    struct Case {
        std::string url;
        std::optional<std::string> with;
        bool allowed;
    };
    // Schemes are compared exactly, so "HTTPS:" and "Mailto:" are refused, and so is an address
    // with a space in front of its scheme.
    const std::vector<Case> cases = {
        {"mailto:", {}, true}, // "*" matches the empty run
        {"mailto:someone@example.com", {}, true},
        {"tel:+4912345", {}, true},
        {"http://example.com", {}, true},
        {"https://example.com/a?b#c", {}, true},
        {"file:///etc/passwd", {}, false},
        {"FILE:///etc/passwd", {}, false},
        {"HTTPS://example.com", {}, false},
        {"Mailto:x", {}, false},
        {"javascript:alert(1)", {}, false},
        {" https://example.com", {}, false},
        {"https://example.com", "firefox", false},
        {"mailto:a@b.c", "", false},
    };
    TestHome home;
    run_client([&](shell::App& app) {
        // Collects the allowed addresses in call order. The comparison with the recorder after the
        // loop then shows both that each was opened and that no refused one was.
        std::vector<std::string> expected_opened;
        for (const auto& c : cases) {
            Json payload = {{"url", c.url}};
            // Without a program the key is left out altogether; a null value is tried separately
            // after the loop.
            if (c.with) payload["with"] = *c.with;
            auto a = shell::headless::invoke(app, "plugin:opener|open_url", payload);
            EXPECT_EQ(a.ok, c.allowed) << c.url;
            if (c.allowed) {
                expected_opened.push_back(c.url);
                continue;
            }
            std::string text = "Not allowed to open url " + c.url;
            // Tests for presence, not content: with an empty program the expected text still ends
            // in " with ".
            if (c.with) text += " with " + *c.with;
            EXPECT_EQ(value_of(a), text);
        }
        // A null `with` is the same as none.
        auto null_with = shell::headless::invoke(app, "plugin:opener|open_url",
                                                 {{"url", "tel:1"}, {"with", nullptr}});
        EXPECT_TRUE(null_with.ok);
        expected_opened.push_back("tel:1");
        EXPECT_EQ(shell::headless::recorder(app).opened, expected_opened);

        // A missing key and a value of the wrong type give different texts, and both name the
        // argument and the command.
        auto no_url = shell::headless::invoke(app, "plugin:opener|open_url", Json::object());
        EXPECT_EQ(value_of(no_url), "invalid args `url` for command `open_url`: command "
                                    "open_url missing required key url");
        auto not_text = shell::headless::invoke(app, "plugin:opener|open_url", {{"url", 5}});
        EXPECT_EQ(value_of(not_text),
                  "invalid args `url` for command `open_url`: invalid type: integer `5`, "
                  "expected a string");
    });
}

TEST(PluginCommands, OpenerRevealsTheFoldersOfAbsolutePaths) {
    TestHome home;
    // The files have to exist, because reveal refuses paths that do not.
    testing_support::write_file(home.dir.path / "a" / "one.txt", "1");
    testing_support::write_file(home.dir.path / "a" / "two.txt", "2");
    testing_support::write_file(home.dir.path / "b" / "three.txt", "3");
    run_client([&](shell::App& app) {
        // A reference to the recorder's own list, so the clear() calls below empty the recorder
        // and each step sees only what it opened.
        auto& opened = shell::headless::recorder(app).opened;
        auto reveal = [&](Json paths) {
            return shell::headless::invoke(app, "plugin:opener|reveal_item_in_dir",
                                           {{"paths", std::move(paths)}});
        };
        auto a = home.dir.path / "a";
        // Three files in two folders: each folder is opened once, in the order in which it is
        // first met, so opened ends with two entries and not three.
        auto ok = reveal({(a / "one.txt").string(), (a / "two.txt").string(),
                          (home.dir.path / "b" / "three.txt").string()});
        EXPECT_TRUE(ok.ok) << ok.json;
        // The backend gets the items themselves; this one falls back to their folders.
        EXPECT_EQ(shell::headless::recorder(app).revealed.back(),
                  (std::vector<std::string>{(a / "one.txt").string(), (a / "two.txt").string(),
                                            (home.dir.path / "b" / "three.txt").string()}));
        EXPECT_EQ(opened, (std::vector<std::string>{a.string(), (home.dir.path / "b").string()}));

        opened.clear();
        // The path is cleaned before use: "a/./" is revealed as plain "a", and the folder opened
        // is the one above it.
        ASSERT_TRUE(reveal({a.string() + "/./"}).ok); // a folder is an item of its parent
        EXPECT_EQ(shell::headless::recorder(app).revealed.back(),
                  (std::vector<std::string>{a.string()}));
        EXPECT_EQ(opened, (std::vector<std::string>{home.dir.path.string()}));

        opened.clear();
        // The first path is good and the second relative, so this shows that the list is checked
        // as a whole before anything is opened.
        auto relative = reveal({(a / "one.txt").string(), "a/one.txt"});
        EXPECT_EQ(value_of(relative), "path must be absolute: a/one.txt");
        auto missing = reveal({(a / "none.txt").string()});
        EXPECT_EQ(value_of(missing), "no such file or folder: " + (a / "none.txt").string());
        // A single text is not taken as a list of one.
        EXPECT_FALSE(reveal("one").ok);
        EXPECT_TRUE(opened.empty()); // a bad entry opens nothing, not even the good ones
        // Two entries for the two successful calls; the three refused ones added none.
        EXPECT_EQ(shell::headless::recorder(app).revealed.size(), 2u);
    });
}

TEST(PluginCommands, ShellOpensOnlyTargetsOfItsPattern) {
    // The doubled backslashes are C++ escapes; the page sees \w with a single one. The pattern is
    // part of the message, so a change to it also changes this text.
    const std::string refusal = "Scoped command argument at position 0 was found, but failed "
                                "regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
    struct Case {
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://example.com", true},
        {"http://a.b", true},
        {"mailto:ab", true},
        {"tel:12", true},
        {"mailto:a", false}, // the pattern needs one more character
        {"https://", false},
        {"https://-x.y", false},
        {"HTTPS://example.com", false},
        {"file:///etc", false},
        {"/usr/bin/xterm", false},
        {"ftp://a.b", false},
        {"https://\u00e9t\u00e9.example", false}, // a word character is ASCII only
    };
    TestHome home;
    run_client([&](shell::App& app) {
        std::vector<std::string> expected_opened;
        for (const auto& c : cases) {
            auto a = shell::headless::invoke(app, "plugin:shell|open", {{"path", c.path}});
            EXPECT_EQ(a.ok, c.allowed) << c.path;
            if (c.allowed)
                expected_opened.push_back(c.path);
            else
                EXPECT_EQ(value_of(a), refusal) << c.path;
        }
        // The target alone is allowed in the table above, so the refusal comes from naming a
        // program. The comparison that follows shows it was not opened either.
        auto with = shell::headless::invoke(app, "plugin:shell|open",
                                            {{"path", "https://example.com"}, {"with", "firefox"}});
        EXPECT_FALSE(with.ok);
        EXPECT_EQ(shell::headless::recorder(app).opened, expected_opened);
    });
}

TEST(PluginCommands, NotificationsReachTheDesktopUnderTheIdentifier) {
    TestHome home;
    run_client([&](shell::App& app) {
        auto& shown = shell::headless::recorder(app).notifications;
        // Wraps the arguments in "options", which notify and show both expect.
        auto notify = [&](const char* cmd, Json options) {
            return shell::headless::invoke(app, std::string("plugin:notification|") + cmd,
                                           {{"options", std::move(options)}});
        };
        EXPECT_TRUE(notify("notify", {{"title", "Hi"}, {"body", "there"}, {"icon", ""}}).ok);
        EXPECT_TRUE(notify("show", {{"title", "Only a title"}, {"tag", "x"}}).ok);
        // Has to stop the test on failure, since the lines below index the first two entries.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].app_id, "org.marrowgate.korvel-chat");
        EXPECT_EQ(shown[0].title, "Hi");
        EXPECT_EQ(shown[0].body, "there");
        EXPECT_EQ(shown[1].title, "Only a title");
        // Without a body the notification carries an empty text instead of being refused.
        EXPECT_EQ(shown[1].body, "");

        // The title is the one required field; its absence is reported against the whole options
        // argument.
        EXPECT_EQ(value_of(notify("notify", {{"body", "no title"}})),
                  "invalid args `options` for command `notify`: missing field `title`");
        EXPECT_FALSE(notify("notify", "text").ok);
        EXPECT_FALSE(notify("notify", {{"title", 3}}).ok);
        // batch takes a list under "notifications" instead of a single "options" object. Its two
        // entries bring the total from 2 to 4, which also shows that the three refused calls above
        // displayed nothing.
        auto batch = shell::headless::invoke(
            app, "plugin:notification|batch",
            {{"notifications", Json::array({{{"title", "a"}}, {{"title", "b"}}})}});
        EXPECT_TRUE(batch.ok);
        EXPECT_EQ(shown.size(), 4u);
    });
}

// What a desktop answers for the rest of the plugin's commands.
TEST(PluginCommands, NotificationQueriesAnswerForADesktop) {
    // value is the result when ok is true and the error text otherwise; both are compared in the
    // same way.
    struct Case {
        const char* command;
        bool ok;
        Json value;
    };
    // Permission is reported as granted without asking anybody. The list queries answer an empty
    // list and the removals null, so a page can call them without special handling; only the
    // channel commands are errors.
    const std::vector<Case> cases = {
        {"is_permission_granted", true, true},
        {"request_permission", true, "granted"},
        {"permission_state", true, "granted"},
        {"check_permissions", true, "granted"},
        {"get_active", true, Json::array()},
        {"get_pending", true, Json::array()},
        {"cancel", true, nullptr},
        {"remove_active", true, nullptr},
        {"register_action_types", true, nullptr},
        {"list_channels", false, "channels are not supported on this platform"},
        {"create_channel", false, "channels are not supported on this platform"},
        {"delete_channel", false, "channels are not supported on this platform"},
    };
    TestHome home;
    run_client([&](shell::App& app) {
        for (const auto& c : cases) {
            auto a = shell::headless::invoke(app, std::string("plugin:notification|") + c.command);
            EXPECT_EQ(a.ok, c.ok) << c.command;
            EXPECT_EQ(value_of(a), c.value) << c.command;
        }
    });
}

TEST(PluginCommands, OsAnswersTheRunningSystem) {
    // The release is read from the running kernel, so the version check holds on whatever machine
    // runs the test. The architecture is a fixed text and ties the test to x86_64.
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const std::vector<std::pair<const char*, Json>> cases = {
        {"arch", "x86_64"},   {"exe_extension", ""}, {"family", "unix"},
        {"os_type", "linux"}, {"platform", "linux"}, {"version", names.release},
    };
    TestHome home;
    run_client([&](shell::App& app) {
        for (const auto& [command, expected] : cases) {
            auto a = shell::headless::invoke(app, std::string("plugin:os|") + command);
            EXPECT_TRUE(a.ok) << command;
            EXPECT_EQ(value_of(a), expected) << command;
        }
        // A command outside the table is refused, so a page cannot learn the machine's name this
        // way.
        EXPECT_FALSE(shell::headless::invoke(app, "plugin:os|hostname").ok);

        // The same facts reach the page at document start, before the page API scripts.
        const auto& script = shell::headless::window(app).page_scripts_seen.at(0);
        // 14 is the length of "Object.freeze(", so from points at the first character of the
        // object literal and to at the bracket that closes the call. The slice between them must
        // be plain JSON.
        auto from = script.find("Object.freeze(") + 14, to = script.find("), enumerable");
        ASSERT_LT(from, to) << script;
        EXPECT_EQ(Json::parse(script.substr(from, to - from)), (Json{{"arch", "x86_64"},
                                                                     {"eol", "\n"},
                                                                     {"exeExtension", ""},
                                                                     {"family", "unix"},
                                                                     {"platform", "linux"},
                                                                     {"type", "linux"},
                                                                     {"version", names.release}}));
    });
}

TEST(PluginCommands, OsLocaleInBcp47FormFromTheMessageVariables) {
    // The variables stand in the order in which they are consulted; an absent one is unset for the
    // case, not left as it was.
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        Json expected;
    };
    // The encoding after the dot and the modifier after the at sign are cut, and the underscore
    // becomes a dash: "sr_RS.UTF-8@latin" gives "sr-RS". C and POSIX name no language and give
    // null, as does "_US", where the language part is empty.
    const std::vector<Case> cases = {
        {{}, {}, "en_US.UTF-8", "en-US"},
        {"de_DE@euro", "fr_FR", "en_US", "de-DE"},
        {"", "fr_CA.UTF-8", "en_US", "fr-CA"}, // empty counts as unset
        {{}, {}, "sr_RS.UTF-8@latin", "sr-RS"},
        {{}, {}, "pt", "pt"},
        {{}, {}, "C.UTF-8", nullptr},
        {"POSIX", {}, "en_US", nullptr}, // the first set variable decides
        {{}, {}, "_US", nullptr},
        {{}, {}, {}, nullptr},
    };
    TestHome home;
    run_client([&](shell::App& app) {
        for (const auto& c : cases) {
            // The client is already running when the variables change, so the command has to read
            // the environment on each call; a value kept from startup would fail all but one kind
            // of row.
            testing_support::ScopedEnv env;
            env.set("LC_ALL", c.lc_all);
            env.set("LC_MESSAGES", c.lc_messages);
            env.set("LANG", c.lang);
            auto a = shell::headless::invoke(app, "plugin:os|locale");
            EXPECT_EQ(value_of(a), c.expected) << c.lang.value_or("-");
        }
    });
}

TEST(PluginCommands, AppAnswersItsIdentity) {
    const std::vector<std::pair<const char*, Json>> cases = {
        {"version", "1.6.0-korvel.5"}, {"name", "Korvel Chat"},
        {"mirel_version", "2.12.4"},   {"identifier", "org.marrowgate.korvel-chat"},
        {"bundle_type", "appimage"},   {"supports_multiple_windows", false},
    };
    TestHome home;
    run_client([&](shell::App& app) {
        for (const auto& [command, expected] : cases)
            EXPECT_EQ(value_of(shell::headless::invoke(app, std::string("plugin:app|") + command)),
                      expected)
                << command;
        // The number given as handler here is the channelId that remove_listener takes.
        auto listen = shell::headless::invoke(app, "plugin:app|register_listener",
                                              {{"event", "x"}, {"handler", 4}});
        EXPECT_TRUE(listen.ok);
        EXPECT_EQ(listen.json, "null");
        EXPECT_TRUE(shell::headless::invoke(app, "plugin:app|remove_listener",
                                            {{"event", "x"}, {"channelId", 4}})
                        .ok);
        // The handler has to be an unsigned 32-bit number; a text is refused with its value quoted
        // in the message.
        EXPECT_EQ(value_of(shell::headless::invoke(app, "plugin:app|register_listener",
                                                   {{"event", "x"}, {"handler", "h"}})),
                  "invalid args `handler` for command `register_listener`: invalid type: "
                  "string \"h\", expected u32");
    });
}

// Every admitted command of these plugins has a handler (with empty arguments it may refuse,
// but never as unknown).
TEST(PluginCommands, EveryAdmittedCommandIsServed) {
    // Kept by hand, so a command newly admitted for one of these plugins is covered only once it
    // is added here.
    const std::map<std::string, std::vector<std::string>> admitted = {
        {"app",
         {"bundle_type", "identifier", "mirel_version", "name", "register_listener",
          "remove_listener", "supports_multiple_windows", "version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "remove_listener",
          "request_permission", "show"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"store",
         {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
          "reload", "reset", "save", "set", "values"}},
    };
    TestHome home;
    run_client([&](shell::App& app) {
        for (const auto& [plugin, commands] : admitted)
            for (const auto& command : commands) {
                auto name = "plugin:" + plugin + "|" + command;
                // Called without arguments, so many of these are refused; the test looks only at
                // which refusal it is.
                auto a = shell::headless::invoke(app, name);
                // Both sides are JSON text: dump() adds the quotes that the answer's string has.
                // The two checks tell a missing command from a plugin that is missing as a whole.
                EXPECT_NE(a.json, Json("Command " + name + " not found").dump());
                EXPECT_NE(a.json, Json("plugin " + plugin + " not found").dump());
            }
        // The process commands end or replace the process, so only their presence is checked.
        EXPECT_TRUE(app.plugin_commands["process"].contains("exit"));
        EXPECT_TRUE(app.plugin_commands["process"].contains("restart"));
    });
}

TEST(PluginCommands, ProcessExitEndsTheLoopWithTheCode) {
    TestHome home;
    // run_client returns the exit code of the client's loop, which is how the code given by the
    // page is observed.
    int code = run_client([&](shell::App& app) {
        auto bad = shell::headless::invoke(app, "plugin:process|exit", {{"code", "x"}});
        // A code of the wrong type is refused and does not end the loop, or the second call could
        // not be answered.
        EXPECT_EQ(value_of(bad), "invalid args `code` for command `exit`: invalid type: string "
                                 "\"x\", expected i32");
        // The page still gets its answer; the loop ends afterwards with this code.
        auto a = shell::headless::invoke(app, "plugin:process|exit", {{"code", 3}});
        EXPECT_TRUE(a.ok);
    });
    EXPECT_EQ(code, 3);
}

// GoogleTest builds a new fixture for each test, so each has its own home folder and no store file
// carries over. Files written to it before run_client are there when the client opens them.
struct StoreCommands : ::testing::Test {
    TestHome home;

    static shell::Answer store(shell::App& app, const std::string& cmd, Json payload) {
        return shell::headless::invoke(app, "plugin:store|" + cmd, std::move(payload));
    }
    // Opens a store and returns its resource id for later calls. On failure it records the error
    // and returns 0, so the test goes on and its later calls fail too.
    static std::uint32_t load(shell::App& app, const std::string& path, Json options = {}) {
        // The default argument is not an object, so a payload without options starts out empty.
        // The path is added last and wins over one given in options.
        Json payload = options.is_object() ? options : Json::object();
        payload["path"] = path;
        auto a = store(app, "load", payload);
        EXPECT_TRUE(a.ok) << a.json;
        return a.ok ? value_of(a).get<std::uint32_t>() : 0;
    }
};

// The client opens its settings file at setup; a page reaches that very store.
TEST_F(StoreCommands, PageAndClientShareTheStoreAndItsFile) {
    run_client([&](shell::App& app) {
        auto found = store(app, "get_store", {{"path", "desktop-config.json"}});
        // The order matters: on a failed call the && keeps value_of from being evaluated, and the
        // number check keeps a null answer, meaning no open store, from being used as an id.
        ASSERT_TRUE(found.ok && value_of(found).is_number()) << found.json;
        auto rid = value_of(found);
        auto config = value_of(store(app, "get", {{"rid", rid}, {"key", "config"}}));
        // The fallback is true, so a missing key fails the check just as a wrong value does.
        EXPECT_EQ(config.value("firstLaunch", true), false); // written by the client's setup

        EXPECT_TRUE(store(app, "set", {{"rid", rid}, {"key", "fromPage"}, {"value", 1}}).ok);
        // Opened through the client's own interface before anything is saved. Seeing the page's
        // value here means both sides share one store in memory and not merely one file.
        auto own = shell::store_open(app, "desktop-config.json");
        ASSERT_TRUE(own);
        EXPECT_EQ(shell::store_get(*own, "fromPage"), Json(1));
        EXPECT_TRUE(store(app, "save", {{"rid", rid}}).ok);
        auto on_disk =
            Json::parse(testing_support::read_file(home.data_dir() / "desktop-config.json"));
        EXPECT_EQ(on_disk["fromPage"], 1);
        // Saving the page's change must write back the client's settings as they were.
        EXPECT_EQ(on_disk["config"], config);
    });
}

TEST_F(StoreCommands, OperationsRoundTripThroughTheFile) {
    testing_support::write_file(home.data_dir() / "prefs.json",
                                "{\n  \"kept\": [1, 2],\n  \"zeta\": true\n}");
    run_client([&](shell::App& app) {
        auto rid = load(app, "prefs.json");
        // Adds the store's id to the arguments. with({}) starts from an empty value, which the
        // assignment turns into an object holding only the rid.
        auto with = [&](Json more) {
            more["rid"] = rid;
            return more;
        };
        EXPECT_EQ(value_of(store(app, "get", with({{"key", "kept"}}))), Json::array({1, 2}));
        // A missing key reads as null and is no error, so a page needs has to tell it from a
        // stored null.
        EXPECT_EQ(value_of(store(app, "get", with({{"key", "none"}}))), nullptr);
        EXPECT_TRUE(store(app, "set", with({{"key", "theme"}, {"value", "dark"}})).ok);
        EXPECT_EQ(value_of(store(app, "has", with({{"key", "theme"}}))), true);
        EXPECT_EQ(value_of(store(app, "delete", with({{"key", "zeta"}}))), true);
        // The same call a second time: delete answers whether the key was there and does not fail
        // when it was not.
        EXPECT_EQ(value_of(store(app, "delete", with({{"key", "zeta"}}))), false);
        EXPECT_EQ(value_of(store(app, "keys", with({}))), Json::parse(R"(["kept","theme"])"));
        EXPECT_EQ(value_of(store(app, "values", with({}))), Json::parse(R"([[1,2],"dark"])"));
        EXPECT_EQ(value_of(store(app, "entries", with({}))),
                  Json::parse(R"([["kept",[1,2]],["theme","dark"]])"));
        EXPECT_EQ(value_of(store(app, "length", with({}))), 2);

        EXPECT_TRUE(store(app, "save", with({})).ok);
        // Compared byte for byte: two-space indentation, lists spread over lines and no newline at
        // the end.
        EXPECT_EQ(testing_support::read_file(home.data_dir() / "prefs.json"),
                  "{\n  \"kept\": [\n    1,\n    2\n  ],\n  \"theme\": \"dark\"\n}");

        // reload takes the disk's text over unsaved changes.
        EXPECT_TRUE(store(app, "set", with({{"key", "theme"}, {"value", "light"}})).ok);
        testing_support::write_file(home.data_dir() / "prefs.json", R"({"other":1})");
        EXPECT_TRUE(store(app, "reload", with({})).ok);
        // Both kept and theme are gone, so reload replaces the contents and does not merge the
        // file into them.
        EXPECT_EQ(value_of(store(app, "entries", with({}))), Json::parse(R"([["other",1]])"));
        EXPECT_TRUE(store(app, "clear", with({})).ok);
        EXPECT_EQ(value_of(store(app, "length", with({}))), 0);
    });
}

TEST_F(StoreCommands, DefaultsFillGapsAndResetRestoresThem) {
    testing_support::write_file(home.data_dir() / "prefs.json", R"({"a":"file"})");
    run_client([&](shell::App& app) {
        // The file's value wins over a default for the same key: a stays "file", while b, absent
        // from the file, gets 2.
        auto rid = load(app, "prefs.json", {{"defaults", {{"a", "default"}, {"b", 2}}}});
        EXPECT_EQ(value_of(store(app, "entries", {{"rid", rid}})),
                  Json::parse(R"([["a","file"],["b",2]])"));
        EXPECT_TRUE(store(app, "set", {{"rid", rid}, {"key", "c"}, {"value", 3}}).ok);
        // Reset goes back to the defaults, not to the file: a changes from "file" to "default",
        // and c, which has no default, disappears.
        EXPECT_TRUE(store(app, "reset", {{"rid", rid}}).ok);
        EXPECT_EQ(value_of(store(app, "entries", {{"rid", rid}})),
                  Json::parse(R"([["a","default"],["b",2]])"));
        EXPECT_FALSE(store(app, "load", {{"path", "x.json"}, {"defaults", "a"}}).ok);
    });
}

TEST_F(StoreCommands, GetStoreFindsOnlyOpenStores) {
    testing_support::write_file(home.data_dir() / "later.json", R"({"k":1})");
    run_client([&](shell::App& app) {
        // The file exists, but no one has opened it as a store. get_store answers null and does
        // not open it.
        EXPECT_EQ(store(app, "get_store", {{"path", "later.json"}}).json, "null");
        auto first = load(app, "later.json");
        // The path is normalized before the lookup, so "./later.json" finds the store opened as
        // "later.json".
        auto again = store(app, "get_store", {{"path", "./later.json"}});
        ASSERT_TRUE(again.ok);
        auto rid = value_of(again).get<std::uint32_t>();
        // Each lookup hands out a new id even for the same store, so ids must not be compared to
        // find out whether two stores are the same.
        EXPECT_NE(rid, first);
        EXPECT_EQ(value_of(store(app, "get", {{"rid", rid}, {"key", "k"}})), 1);
    });
}

TEST_F(StoreCommands, PathsStayInsideTheDataFolder) {
    run_client([&](shell::App& app) {
        // "a/../../escape.json" starts inside the folder and leaves it only once normalized, so
        // looking at the first part is not enough. The empty path, "." and "sub/" name no file.
        for (std::string path :
             {"", "/etc/passwd", "../escape.json", "a/../../escape.json", ".", "sub/"}) {
            auto a = store(app, "load", {{"path", path}});
            EXPECT_FALSE(a.ok) << path;
            EXPECT_EQ(value_of(a), "store path must be relative to the application data "
                                   "folder: \"" +
                                       path + "\"");
            // get_store applies the same rule; for these paths it answers an error and not the
            // null of a store that is not open.
            EXPECT_FALSE(store(app, "get_store", {{"path", path}}).ok) << path;
        }
        // Subfolders are allowed. The test does not create "sub", so it has to come into being by
        // the time the file is saved.
        auto rid = load(app, "sub/inner.json");
        EXPECT_TRUE(store(app, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}}).ok);
        EXPECT_TRUE(store(app, "save", {{"rid", rid}}).ok);
        EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "sub" / "inner.json"));
        EXPECT_FALSE(std::filesystem::exists(home.dir.path / "config" / "escape.json"));
    });
}

// A page's flood of changes holds no worker and no memory while the saves wait: a task command
// answers at once after it, and the file holds the last value once the changes stop.
TEST_F(StoreCommands, AFloodOfChangesLeavesTheWorkersFree) {
    run_client([&](shell::App& app) {
        auto rid = load(app, "flood.json");
        // Measured after the store is open, so that the growth comes from the changes and not from
        // loading.
        const auto heap_before = ::mallinfo2().uordblks;
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(store(app, "set", {{"rid", rid}, {"key", "k"}, {"value", i}}).ok);
        // Only a timer per store waits, not a task per change (about 120 bytes each).
        EXPECT_LT(::mallinfo2().uordblks, heap_before + 512 * 1024);
        // Started while the save is still pending and answered through the loop; the two seconds
        // limit how long it may be held up.
        auto autostart = shell::headless::invoke_async(app, "get_autostart");
        EXPECT_TRUE(shell::headless::pump_until(
            app, [&] { return autostart->has_value(); }, std::chrono::seconds(2)))
            << "get_autostart waited behind the pending saves";
        const auto file = home.data_dir() / "flood.json";
        // No save is requested here: the store writes itself once the changes stop. 19999 is the
        // last value of the loop, so an earlier one left in the file keeps the wait going until it
        // runs out.
        EXPECT_TRUE(shell::headless::pump_until(
            app, [&] { return testing_support::read_file(file) == "{\n  \"k\": 19999\n}"; }));
    });
}

TEST_F(StoreCommands, ResourceIdsBelongToTheirWebViewUntilClosed) {
    run_client([&](shell::App& app) {
        auto rid = load(app, "prefs.json");
        // The same text serves for a foreign and for a closed id, as in the checks below.
        auto invalid = Json("resource id " + std::to_string(rid) + " is invalid");
        auto elsewhere =
            invoke_from_webview(app, "other", "plugin:store|get", {{"rid", rid}, {"key", "k"}});
        EXPECT_FALSE(elsewhere.ok);
        EXPECT_EQ(value_of(elsewhere), invalid);
        // Another web view can neither read the store nor close it; the length query that follows
        // shows the attempt changed nothing.
        EXPECT_FALSE(
            invoke_from_webview(app, "other", "plugin:resources|close", {{"rid", rid}}).ok);

        EXPECT_TRUE(store(app, "length", {{"rid", rid}}).ok); // still open in its own web view
        EXPECT_TRUE(shell::headless::invoke(app, "plugin:resources|close", {{"rid", rid}}).ok);
        EXPECT_EQ(value_of(store(app, "length", {{"rid", rid}})), invalid);
        EXPECT_EQ(value_of(shell::headless::invoke(app, "plugin:resources|close", {{"rid", rid}})),
                  invalid);
        // Ids are unsigned, so a negative one has to be refused and not wrapped into some large
        // number.
        EXPECT_FALSE(store(app, "get", {{"rid", -1}, {"key", "k"}}).ok);
    });
}

} // namespace
