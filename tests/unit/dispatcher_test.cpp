// The dispatcher: byte-exact selection, argument and state errors with their exact texts, the
// order in which inputs are read, and one answer per call.
#include "support/page_probe.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;
using testing_support::answer_text;
using testing_support::call_command;

// Builds the outer text that argument errors share. For a missing key the detail names the command
// and the key once more, so both appear twice in the full message.
std::string frame(const std::string& key, const std::string& cmd, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + detail;
}

// Each row sends one payload to a command. An error row must give exactly its text and leave the
// number of recorded events as it was, which shows that the command's work did not start.
TEST(Dispatcher, ArgumentErrors) {
    struct Case {
        std::string command;
        shell::Payload payload;
        std::string error; // empty: succeeds
    };
    // Shared by three rows that all count as a missing key: an empty object, an array, whose
    // elements are not taken as arguments by position, and the key "Idle", since keys are compared
    // with letter case.
    const std::string missing_idle = "command set_ui_idle missing required key idle";
    // For count, -2147483648 and 2147483647 pass, while 4294967296 and -2147483649 are refused as
    // invalid values. A fraction, a sequence or a map is refused as an invalid type instead.
    // Unknown keys do no harm, and a command that takes no arguments accepts even a bytes payload.
    const Case cases[] = {
        {"set_ui_idle", Json::object(), frame("idle", "set_ui_idle", missing_idle)},
        {"set_ui_idle", Json::array({true}), frame("idle", "set_ui_idle", missing_idle)},
        {"set_ui_idle", Json{{"Idle", true}}, frame("idle", "set_ui_idle", missing_idle)},
        {"set_ui_idle", Json{{"idle", 1}},
         frame("idle", "set_ui_idle", "invalid type: integer `1`, expected a boolean")},
        {"set_ui_idle", Json{{"idle", "true"}},
         frame("idle", "set_ui_idle", "invalid type: string \"true\", expected a boolean")},
        {"set_ui_idle", Json{{"idle", nullptr}},
         frame("idle", "set_ui_idle", "invalid type: null, expected a boolean")},
        {"set_ui_idle", shell::Bytes{1, 2},
         frame("idle", "set_ui_idle",
               "command set_ui_idle expected a value for key idle but the IPC call used a bytes "
               "payload")},
        {"set_badge_count", Json{{"count", 4294967296LL}},
         frame("count", "set_badge_count", "invalid value: integer `4294967296`, expected i32")},
        {"set_badge_count", Json{{"count", -2147483649LL}},
         frame("count", "set_badge_count", "invalid value: integer `-2147483649`, expected i32")},
        {"set_badge_count", Json{{"count", 2.5}},
         frame("count", "set_badge_count", "invalid type: floating point `2.5`, expected i32")},
        {"set_badge_count", Json{{"count", Json::array()}},
         frame("count", "set_badge_count", "invalid type: sequence, expected i32")},
        {"set_badge_count", Json{{"count", Json::object()}},
         frame("count", "set_badge_count", "invalid type: map, expected i32")},
        {"set_badge_count", Json{{"count", -2147483648LL}}, ""},
        {"set_badge_count", Json{{"count", 2147483647LL}, {"extra", "ignored"}}, ""},
        {"set_desktop_config", Json::object(),
         frame("patch", "set_desktop_config",
               "command set_desktop_config missing required key patch")},
        {"set_desktop_config", Json{{"patch", nullptr}}, ""},
        // A task command answers its argument error from the task.
        {"set_autostart", Json{{"value", "true"}},
         frame("value", "set_autostart", "invalid type: string \"true\", expected a boolean")},
        {"minimise", Json{{"unrelated", 1}}, ""},
        {"minimise", shell::Bytes{7}, ""},
    };
    testing_support::TestHome home;
    // All rows run in one application, one after another, so whatever an accepted row changes is
    // still in force for the rows after it.
    testing_support::run_client([&](shell::App& app) {
        for (const auto& c : cases) {
            // Counted anew before each call, because the accepted rows in between may record
            // events of their own.
            const auto events = shell::headless::recorder(app).events.size();
            auto a = testing_support::call_command_with(app, c.command, c.payload);
            if (c.error.empty()) {
                EXPECT_TRUE(a.ok) << c.command << ": " << a.json;
                // Accepted rows end here, as the check on unchanged events below holds for refused
                // calls only.
                continue;
            }
            EXPECT_FALSE(a.ok) << c.command;
            EXPECT_EQ(answer_text(a), c.error);
            // Nothing ran: no event, no state change announced.
            EXPECT_EQ(shell::headless::recorder(app).events.size(), events) << c.error;
        }
    });
}

// Near misses of a real name must not reach its command: other letter case, white space at either
// end, another spelling and a cut-off name.
TEST(Dispatcher, SelectionIsByteExact) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        for (std::string name : {"Minimise", "minimise ", " minimise", "minimize", "minimis",
                                 "minimise\n", "MINIMISE"}) {
            auto a = shell::headless::invoke(app, name);
            EXPECT_FALSE(a.ok);
            // The name is repeated exactly as it was sent, so "minimise " keeps its space inside
            // the message.
            EXPECT_EQ(answer_text(a), "Command " + name + " not found");
        }
        // The exact name works in the same application, so the refusals above come from the
        // spelling and not from a command that is unavailable.
        EXPECT_TRUE(shell::headless::invoke(app, "minimise").ok);
        // Served by the update manager (updates are off here).
        for (std::string name : {"check_update", "get_update_available", "get_desktop_update",
                                 "get_desktop_update_progress"})
            EXPECT_EQ(shell::headless::invoke(app, name).json, "null") << name;
        // With updates off, questions about an update answer null as if there were none, whereas a
        // request to install one is an error.
        for (std::string name :
             {"download_and_install_update", "install_desktop_update", "quit_and_install"})
            EXPECT_EQ(answer_text(shell::headless::invoke(app, name)), "updates disabled");
    });
}

// The setup hook is replaced, so the states these commands need are never registered.
// set_desktop_config and set_ui_idle also lack their required argument here, and the expected text
// shows that the missing state is reported first.
TEST(Dispatcher, MissingStatesAreNamedByParameterBeforeArgumentsAreRead) {
    // The field is the name of the command's parameter, not of the state's type: maximise says
    // config where get_desktop_config says state.
    auto missing = [](const std::string& field, const std::string& cmd) {
        return "state not managed for field `" + field + "` on command `" + cmd +
               "`. You must call `put_managed_state()` before using this command";
    };
    testing_support::TestHome home;
    testing_support::run_client(
        [&](shell::App& app) {
            const std::pair<std::string, std::string> cases[] = {
                {"maximise", "config"},
                {"get_desktop_config", "state"},
                {"set_desktop_config", "state"},
                {"set_ui_idle", "gaming"},
                {"get_gaming_throttle", "gaming"},
                {"open_logs_folder", "logs"},
            };
            for (const auto& [cmd, field] : cases) {
                auto a = call_command(app, cmd, Json::object()); // no argument either
                EXPECT_FALSE(a.ok);
                EXPECT_EQ(answer_text(a), missing(field, cmd));
            }
            // Commands that need the window and find none answer null; "maximise" false.
            for (std::string cmd : {"minimise", "close_window", "reload_client"})
                EXPECT_EQ(call_command(app, cmd).json, "null") << cmd;
            // The argument is valid here, so the call gets past argument reading and must answer
            // null in this bare application too.
            EXPECT_EQ(call_command(app, "set_badge_count", Json{{"count", 2}}).json, "null");
        },
        [](shell::Builder& b) {
            // Does nothing and reports success, so the application still starts, but without the
            // states and the window that the cases above expect to be absent.
            b.setup_hook = [](const shell::AppHandle&) {
                return std::expected<void, std::string>{};
            };
        });
}

TEST(Dispatcher, EveryServedNameAnswersOnce) {
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        for (std::string name :
             {"minimise", "maximise", "close_window", "reload_client", "set_badge_count",
              "is_wayland", "get_desktop_config", "set_desktop_config", "get_versions",
              "set_ui_idle", "get_gaming_throttle", "open_logs_folder", "get_autostart",
              "set_autostart"}) {
            int answers = 0;
            std::string last;
            shell::CommandRequest req;
            req.name = name;
            req.app = shell::app_handle(app);
            req.respond = testing_support::main_thread_responder(app, [&](shell::Answer a) {
                ++answers;
                last = a.json;
            });
            ASSERT_TRUE(korvel::invoke_handler(std::move(req))) << name;
            shell::headless::pump_until(app, [&] { return answers > 0; });
            shell::headless::pump_until(
                app, [] { return false; }, std::chrono::milliseconds(20));
            EXPECT_EQ(answers, 1) << name;
            // Answered by the command itself, not by the shell's drop guard.
            EXPECT_EQ(last.find("without an answer"), std::string::npos) << name;
        }
    });
}

} // namespace
