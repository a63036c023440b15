/*
 * Runs the client's update checks against a local HTTPS server inside a headless app: the off
 * switch, the periodic loop, the check on window focus, the page commands and the restore at
 * start. The server decides what a check finds; results are read back from the app's recorded
 * events, the shared updater state, the cache file on disk and the list of requests. Test bodies
 * run as callbacks of run_client_with_updater. The clock seam and the step trace are set through
 * free functions and outlive a test body, so the fixture clears both when it goes.
 */
#include "support/https_server.h"
#include "updater/update_check.h"
#include "updater/update_checks.h"
#include "updater/updater_state.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <headless.h>
#include <mutex>
#include <shell/clock.h>
#include <thread>

namespace {

using namespace testing_support;
using shell::Json;
using namespace std::chrono_literals;

// The variable is compared whole, without trimming or reading it as a number: " 1" and "01" leave
// updates on just as "true" does.
TEST(UpdateSwitch, OnlyExactlyOneSwitchesUpdatesOff) {
    ScopedEnv env;
    // The optional keeps an unset variable apart from one that is set but empty.
    const std::pair<std::optional<std::string>, bool> rows[] = {
        {"1", true},  {" 1", false}, {"1 ", false},         {"01", false},   {"true", false},
        {"0", false}, {"", false},   {std::nullopt, false}, {"\xff", false}, // not Unicode
    };
    for (const auto& [value, off] : rows) {
        env.set("KORVEL_CHAT_DISABLE_UPDATES", value);
        EXPECT_EQ(korvel::updates_disabled(), off) << value.value_or("(unset)");
    }
}

// Matches on a part of the name, so both "desktop-update-progress" and "update-available" count.
// That is why one finished check adds two.
std::size_t update_events(const std::vector<shell::headless::Event>& events) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const auto& e) {
        return e.name.find("update") != std::string::npos;
    }));
}

// The members are built in this order: settings calls server.url() in its initializer, so server
// has to stay above it.
struct UpdateChecks : ::testing::Test {
    TestHome home;
    HttpsServer server;
    Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", ""}};

    // Setup runs with updates off, so that no background loop joins in; the bodies turn them
    // on, which every reader of the switch sees at once.
    void updates_on() { home.env.set("KORVEL_CHAT_DISABLE_UPDATES", std::nullopt); }
    // The hooks installed by the tests hold references to locals of the test body. Left in place,
    // they would be called in a later test after those locals are gone.
    ~UpdateChecks() override {
        shell::set_clock_seam({});
        korvel::set_check_step_trace({});
    }

    // Sets what the next check will find: a manifest with the given version, or status 204, which
    // a check takes as "no update". It can be called again in the middle of a run to change the
    // answer. The signature is a dummy, which is enough here because a check only needs the field
    // to be present; verifying comes with the download.
    void offer(const std::optional<std::string>& version) {
        if (version)
            server.route("/latest.json", json_reply({{"version", *version},
                                                     {"url", server.url("/pkg")},
                                                     {"signature", "s"}}));
        else
            server.route("/latest.json", text_reply(204));
    }

    // Joins name and payload into one string in the order recorded, so a single comparison covers
    // which events went out, what they carried and their sequence.
    std::vector<std::string> events(shell::App& app) const {
        std::vector<std::string> out;
        for (const auto& e : shell::headless::recorder(app).events)
            if (e.name.find("update") != std::string::npos) out.push_back(e.name + " " + e.payload);
        return out;
    }

    // The file lies under the test's own home, so a test can plant it before a start or read it
    // after a check.
    std::filesystem::path cache_file() const {
        return home.data_dir() / "korvel-update-cache.json";
    }
};

// Lets the real loop run two rounds with a fake clock and a fake sleep, and notes for each wait
// its length and how many update events had gone out by then.
TEST_F(UpdateChecks, LoopWaitsFullIntervalAfterEachCheckEnds) {
    offer(std::nullopt);
    struct Sleep {
        std::chrono::milliseconds duration;
        std::size_t events_before;
    };
    std::vector<Sleep> sleeps;
    // The clock runs ten seconds on at every reading: a wait counted from the start of a check
    // would come out shorter than the interval.
    auto clock = std::make_shared<std::atomic<std::int64_t>>(1'700'000'000'000);
    run_client_with_updater(settings, [&](shell::App& app) {
        auto& recorded = shell::headless::recorder(app).events;
        // The sleep function compares against the id of the thread that runs this callback, taken
        // when the lambda is made. The loop is called directly below on that same thread, so its
        // waits are the ones caught.
        shell::set_clock_seam(
            {[clock] { return shell::SystemTime(std::chrono::milliseconds(*clock += 10'000)); },
             [&, main = std::this_thread::get_id()](std::chrono::milliseconds d) {
                 // Only the loop's own waits; other tasks (the store's autosave) sleep as usual.
                 if (std::this_thread::get_id() != main) return std::this_thread::sleep_for(d);
                 // The count has to be taken here, when the wait begins. Taken after the loop it
                 // would be the final total for both entries.
                 sleeps.push_back({d, update_events(recorded)});
                 // The loop does not return by itself, so the exception is the way out. Two waits
                 // are the fewest that show that the second round behaves like the first.
                 if (sleeps.size() == 2) throw std::runtime_error("stop the loop");
             }});
        EXPECT_THROW(korvel::update_check_loop(app), std::runtime_error);
    });
    // An assertion rather than an expectation, because the lines below index into the vector.
    ASSERT_EQ(sleeps.size(), 2u);
    // With ten seconds gone at each clock reading, a wait reckoned from the start of a check would
    // be 290'000ms at most.
    EXPECT_EQ(sleeps[0].duration, 300'000ms);
    EXPECT_EQ(sleeps[1].duration, 300'000ms);
    // Each wait began only once its check had announced its outcome (two events per check).
    EXPECT_EQ(sleeps[0].events_before, 2u);
    // The count is cumulative: two events from the first check and two from the second.
    EXPECT_EQ(sleeps[1].events_before, 4u);
    // Two waits and two requests mean that the loop checks first and waits afterwards.
    EXPECT_EQ(server.request_paths(), (std::vector<std::string>{"/latest.json", "/latest.json"}));
}

// A focus gain checks only if at least 45 seconds of wall clock time have passed since the last
// focus check. The time of that check is kept in last_focus_check_ms, which the test reads to see
// whether a gain was accepted.
TEST_F(UpdateChecks, FocusChecksAreSpacedByTheWallClock) {
    offer(std::nullopt);
    // Shared ownership, because the clock seam keeps its lambda until the fixture is destroyed,
    // after this body's locals are gone. Atomic, because other threads may read the clock too.
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    shell::set_clock_seam(
        {[now] { return shell::SystemTime(std::chrono::milliseconds(now->load())); }, {}});
    run_client_with_updater(settings, [&](shell::App& app) {
        updates_on();
        // The variable lives at namespace level and keeps its value between runs, so it is set
        // back to the state of a fresh start.
        korvel::last_focus_check_ms = 0;
        const std::int64_t t = 1'700'000'000'000;
        struct Row {
            std::int64_t clock;
            std::uint64_t last_after; // last_focus_check_ms after the focus gain
        };
        // The rows build on each other, so their order matters. After the third row the last check
        // stands at t + 45'000. The fourth lies before it: the stored time is unsigned, and a
        // plain unsigned difference would wrap to a huge number and pass as long enough. The fifth
        // is 44'999 ms after it, one short of the spacing. The sixth is an hour after it and moves
        // the time to t + 3'645'000.
        const Row rows[] = {
            {t, t},                               // the first gain of a run always checks
            {t + 44'999, t},                      // too soon
            {t + 45'000, t + 45'000},             // exactly the spacing
            {t + 45'000 - 3'600'000, t + 45'000}, // clock set back an hour: nothing
            {t + 89'999, t + 45'000},
            {t + 45'000 + 3'600'000, t + 3'645'000}, // set forward: one check
        };
        for (const auto& row : rows) {
            *now = row.clock;
            // The new time has to be stored before this call returns, since it is compared at
            // once. The request itself may follow later, which is why the test pumps events at the
            // end.
            korvel::check_on_focus(shell::app_handle(app));
            EXPECT_EQ(korvel::last_focus_check_ms, row.last_after) << row.clock - t;
        }
        // The clock is now 6'355'000 ms past the last check, so only the switch can hold this one
        // back. The stored time must stay as it was.
        home.env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
        *now = t + 10'000'000;
        korvel::check_on_focus(shell::app_handle(app));
        EXPECT_EQ(korvel::last_focus_check_ms, static_cast<std::uint64_t>(t + 3'645'000));
        // The three focus checks ran.
        shell::headless::pump_until(
            app, [&] { return server.requests().size() >= 3; }, 10s);
    });
    // Repeated outside the callback so that a wait that ran out of time shows up as a failure. It
    // is a lower bound; the exact spacing is held by the stored times above.
    EXPECT_GE(server.requests().size(), 3u);
}

// Compares the background check with the page's check_update command. They do their steps in a
// different order, but the pages must receive the same events.
TEST_F(UpdateChecks, BackgroundAndPageChecksOrderCacheAndEvents) {
    offer(std::nullopt);
    std::mutex lock;
    std::vector<std::string> steps;
    // The trace is called from inside the checks, which may be on another thread, so the list is
    // filled under a lock.
    korvel::set_check_step_trace([&](std::string_view s) {
        std::lock_guard guard(lock);
        steps.emplace_back(s);
    });
    run_client_with_updater(settings, [&](shell::App& app) {
        updates_on();
        auto state = shell::get_managed_state<korvel::UpdaterState>(app);
        // Plants an earlier find. The server now answers 204, so the check has to clear it, which
        // an initially empty state would not show.
        korvel::write_locked(state->available_version,
                             std::optional<std::string>("1.6.1-korvel.1"));
        korvel::check_for_update(app);
        EXPECT_EQ(steps, (std::vector<std::string>{"progress", "cache", "available"}));
        EXPECT_EQ(korvel::read_locked(state->available_version), std::nullopt);
        steps.clear();
        auto answer = call_update_command(app, "check_update");
        EXPECT_EQ(answer.json, "null");
        // The page command writes the cache before it resets the progress, the background check
        // after. Writing the cache sends no event, so the difference stays invisible to the pages.
        EXPECT_EQ(steps, (std::vector<std::string>{"cache", "progress", "available"}));
        // The pages see the same order from both.
        EXPECT_EQ(events(app), (std::vector<std::string>{
                                   "desktop-update-progress null", "update-available null",
                                   "desktop-update-progress null", "update-available null"}));

        // With a version waiting for its restart, the progress record stays and no progress
        // event goes out.
        korvel::DesktopUpdateProgress kept{"installing", 100.0, "1.6.1-korvel.1"};
        korvel::write_locked(state->ready_version, std::optional<std::string>("1.6.1-korvel.1"));
        korvel::write_locked(state->progress, std::optional(kept));
        steps.clear();
        korvel::check_for_update(app);
        EXPECT_EQ(steps, (std::vector<std::string>{"cache", "available"}));
        EXPECT_EQ(call_update_command(app, "get_desktop_update_progress").json,
                  R"({"status":"installing","percent":100.0,"version":"1.6.1-korvel.1"})");
        // The server still answers 204, so this version comes from the update waiting for its
        // restart and not from the check just made.
        EXPECT_EQ(call_update_command(app, "get_update_available").json,
                  R"({"version":"1.6.1-korvel.1"})");
    });
    // Read after the run has ended, so this is what a later start would find on disk.
    auto cache = Json::parse(read_file(cache_file()))["available"];
    EXPECT_EQ(cache["availableVersion"], "");
}

// Follows one client through a find, an offer it does not count as newer, a failed check and the
// switch, looking after each at the answer, the stored state, the cache and the events.
TEST_F(UpdateChecks, PageCommandsRecordOfferedVersions) {
    run_client_with_updater(settings, [&](shell::App& app) {
        updates_on();
        for (const char* q :
             {"get_update_available", "get_desktop_update", "get_desktop_update_progress"})
            EXPECT_EQ(call_update_command(app, q).json, "null") << q;

        offer("1.6.1-korvel.1");
        auto found = call_update_command(app, "check_update");
        EXPECT_TRUE(found.ok);
        EXPECT_EQ(found.json, R"({"version":"1.6.1-korvel.1"})");
        EXPECT_EQ(call_update_command(app, "get_update_available").json,
                  R"({"version":"1.6.1-korvel.1"})");
        // A find alone does not fill this answer; it is reported by get_update_available only.
        EXPECT_EQ(call_update_command(app, "get_desktop_update").json, "null");
        EXPECT_EQ(events(app).back(), R"(update-available {"version":"1.6.1-korvel.1"})");
        EXPECT_EQ(Json::parse(read_file(cache_file()))["available"]["availableVersion"],
                  "1.6.1-korvel.1");

        // Offered although not newer by the client's order: announced, not cached.
        offer("1.6.0");
        // The client runs 1.6.0-korvel.5. By semantic versioning the plain 1.6.0 is above its own
        // pre-releases, so the updater offers it, while the client's own order does not rank it
        // higher.
        EXPECT_EQ(call_update_command(app, "check_update").json, R"({"version":"1.6.0"})");
        EXPECT_EQ(call_update_command(app, "get_update_available").json, R"({"version":"1.6.0"})");
        EXPECT_EQ(Json::parse(read_file(cache_file()))["available"]["availableVersion"], "");

        // A failed check changes nothing and sends nothing.
        std::size_t before = events(app).size();
        server.route("/latest.json", text_reply(500));
        auto failed = call_update_command(app, "check_update");
        EXPECT_FALSE(failed.ok);
        // A failed command answers with its error text as a JSON string, quotes included, so the
        // expected text goes through Json as well.
        EXPECT_EQ(failed.json, Json("Could not fetch a valid release JSON from the remote").dump());
        EXPECT_EQ(call_update_command(app, "get_update_available").json, R"({"version":"1.6.0"})");
        EXPECT_EQ(events(app).size(), before);

        // Switched off: null at once, no request.
        home.env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
        std::size_t asked = server.requests().size();
        EXPECT_EQ(call_update_command(app, "check_update").json, "null");
        EXPECT_EQ(server.requests().size(), asked);
    });
}

// Starts the client twice over the same planted cache. The switched-off round comes first and must
// neither restore the version nor send a request.
TEST_F(UpdateChecks, StartRestoresAndChecksUnlessSwitchedOff) {
    write_file(
        cache_file(),
        R"({"available":{"availableVersion":"1.6.1-korvel.1","observedFromVersion":"1.6.0-korvel.5"}})");
    offer("1.6.2");
    // Ends the background loop at its first wait, so a started client makes a single round instead
    // of going on.
    shell::set_clock_seam(
        {{}, [](std::chrono::milliseconds) { throw std::runtime_error("one round"); }});
    for (bool off : {true, false}) {
        // Off again for each setup, so that the explicit start below is the one that counts.
        home.env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
        std::size_t asked = server.requests().size();
        run_client_with_updater(settings, [&](shell::App& app) {
            if (!off) updates_on();
            korvel::start_update_checks(shell::app_handle(app));
            auto state = shell::get_managed_state<korvel::UpdaterState>(app);
            if (off) {
                EXPECT_EQ(korvel::read_locked(state->available_version), std::nullopt);
                return;
            }
            // The cached version is there as soon as the start call returns, before any events are
            // pumped. Only then does the check replace it with the 1.6.2 on offer.
            EXPECT_EQ(korvel::read_locked(state->available_version), "1.6.1-korvel.1");
            shell::headless::pump_until(
                app, [&] { return korvel::read_locked(state->available_version) == "1.6.2"; }, 10s);
            EXPECT_EQ(korvel::read_locked(state->available_version), "1.6.2");
        });
        EXPECT_EQ(server.requests().size() > asked, !off);
    }
}

} // namespace
