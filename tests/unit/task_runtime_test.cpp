// The task runtime: a task's exception is reported with its name, and the end of the
// application stops its tasks, sleeping or stalled on the network, within the bound and before
// the application is gone.
#include "app_context.h"
#include "lib/run.h"
#include "lib/startup_log.h"
#include "support/https_server.h"
#include "task_runtime.h"
#include "updater/update_check.h"
#include "updater/update_checks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <headless.h>
#include <shell/task.h>
#include <stdexcept>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST(TaskRuntime, AnExceptionIsReportedWithTheTaskNameAndThePoolGoesOn) {
    TestHome home;
    const struct Row {
        const char* name;
        std::function<void()> body;
        std::string line;
    } rows[] = {
        {"exploding task", [] { throw std::runtime_error("boom"); },
         R"(task "exploding task" ended with an exception: boom)"},
        {"odd task", [] { throw 42; },
         R"(task "odd task" ended with an exception of unknown type)"},
    };
    std::string log, err;
    std::atomic<bool> later_ran = false;
    run_client([&](shell::App& app) {
        const auto file = shell::get_managed_state<korvel::StartupLog>(app)->log_file;
        testing::internal::CaptureStderr();
        for (const auto& row : rows)
            shell::spawn_task(app, row.name, row.body);
        shell::spawn_blocking_task(app, "blocking exploding task",
                                   [] { throw std::runtime_error("bang"); });
        shell::headless::pump_until(app, [&] {
            log = read_file(file);
            return log.find("bang") != std::string::npos &&
                   std::ranges::all_of(
                       rows, [&](const Row& r) { return log.find(r.line) != std::string::npos; });
        });
        err = testing::internal::GetCapturedStderr();
        // The workers that ran them take the next task.
        for (int i = 0; i < 40; ++i)
            shell::spawn_task(app, "later", [&] { later_ran = true; });
        shell::headless::pump_until(app, [&] { return later_ran.load(); });
    });
    for (const auto& row : rows) {
        EXPECT_NE(log.find("[INFO] " + row.line + "\n"), std::string::npos) << log;
        EXPECT_NE(err.find(row.line + "\n"), std::string::npos) << err;
    }
    const std::string blocking = R"(task "blocking exploding task" ended with an exception: bang)";
    EXPECT_NE(log.find(blocking), std::string::npos) << log;
    EXPECT_NE(err.find(blocking), std::string::npos) << err;
    EXPECT_TRUE(later_ran);
}

// The update loop sleeps its 300 s after a check the server answered, a focus check waits on a
// server that never answers, and a task of the test sleeps an hour holding the application by
// reference. Quitting ends all three before the loop's end returns, well within the bound, and
// nothing of them keeps the application alive after.
TEST(TaskRuntime, TheEndStopsSleepingAndStalledTasksWithinTheBoundBeforeTheAppGoes) {
    TestHome home;
    home.env.set("KORVEL_CHAT_DISABLE_UPDATES", std::nullopt); // setup starts the loop
    HttpsServer server;
    server.route("/latest.json", text_reply(204));
    auto context = korvel::build_app_context({});
    context.config.plugin_settings["updater"] = {{"endpoints", {server.url("/latest.json")}},
                                                 {"pubkey", ""}};
    auto built = shell::build_app(korvel::configure_builder(), std::move(context));
    ASSERT_TRUE(built);
    std::weak_ptr<shell::App> weak = *built;
    std::atomic<bool> sleeper_started = false, sleeper_ended = false, sleep_ran_out = true;
    std::chrono::steady_clock::time_point quit_at;
    shell::headless::post(**built, [&] {
        auto& app = **built;
        const auto announced = [&] {
            return std::ranges::count(shell::headless::events(app), std::string("update-available"),
                                      &shell::headless::Event::name);
        };
        EXPECT_TRUE(shell::headless::pump_until(
            app, [&] { return announced() == 1; }, 20s));
        Reply stalled = text_reply(204);
        stalled.stall_ms = 600'000;
        server.route("/latest.json", stalled);
        korvel::last_focus_check_ms = 0;
        korvel::check_on_focus(shell::app_handle(app));
        shell::spawn_task(app, "long sleep", [&] {
            sleeper_started = true;
            sleep_ran_out = shell::sleep(1h);
            (void)shell::app_data_dir(app); // a use after the application would show here
            sleeper_ended = true;
        });
        EXPECT_TRUE(shell::headless::pump_until(
            app, [&] { return server.requests().size() == 2 && sleeper_started; }, 20s));
        quit_at = std::chrono::steady_clock::now();
        shell::exit_app(app, 0);
    });
    EXPECT_EQ(shell::run_event_loop(*built), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - quit_at, shell::detail::task_stop_bound);
    EXPECT_TRUE(sleeper_ended);
    EXPECT_FALSE(sleep_ran_out);
    built->reset();
    EXPECT_TRUE(weak.expired()) << "a task still holds the application";
}

} // namespace
