/*
 * Checks the cached update through its whole life: decoding, restoring at client start and writing
 * back. The decoding test needs no client. The others use a fixture that puts a cache file into a
 * private home, runs the client and compares the updater state, the "update-available" events and
 * the file text. The expected values take 1.6.0-korvel.5 as the running version.
 */
#include "support/test_app.h"
#include "updater/update_cache.h"
#include "updater/updater_state.h"

#include <gtest/gtest.h>
#include <headless.h>
#include <shell/json.h>

namespace {

using namespace testing_support;
using shell::Json;

// nullopt means the entry is refused as a whole, while an empty version is a valid value. Objects
// need both keys as strings and may carry extra ones; arrays must hold exactly two strings, the
// available version first.
TEST(UpdateCache, DecodesObjectsAndPairsOnly) {
    struct Row {
        const char* json;
        std::optional<std::string> available;
    };
    const Row rows[] = {
        {R"({"availableVersion":"1.6.1","observedFromVersion":"1.6.0"})", "1.6.1"},
        {R"({"observedFromVersion":"1.6.0","availableVersion":"","extra":3})", ""},
        {R"(["1.6.1","1.6.0"])", "1.6.1"},
        {R"(["1.6.1","1.6.0","x"])", std::nullopt},
        {R"(["1.6.1"])", std::nullopt},
        {R"(["1.6.1",5])", std::nullopt},
        {R"({"availableVersion":"1.6.1"})", std::nullopt},
        {R"({"availableVersion":1,"observedFromVersion":"1.6.0"})", std::nullopt},
        {"null", std::nullopt},
        {"7", std::nullopt},
        {R"("1.6.1")", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto cache = korvel::decode_update_cache(Json::parse(row.json));
        ASSERT_EQ(cache.has_value(), row.available.has_value());
        if (cache) {
            EXPECT_EQ(cache->available_version, *row.available);
        }
    }
}

struct CacheRun {
    std::optional<std::string> available; // UpdaterState after the restore
    std::vector<shell::headless::Event> events;
    std::string file; // the cache file after the restore
};

struct UpdateCacheStart : ::testing::Test {
    TestHome home;
    std::filesystem::path file() const { return home.data_dir() / "korvel-update-cache.json"; }

    // The file is written before the client is built, so its store finds the text at start. The
    // results are copied into run inside the body, while the app still exists.
    CacheRun restore_with(const std::optional<std::string>& stored) {
        if (stored) write_file(file(), *stored);
        CacheRun run;
        run_client([&](shell::App& app) {
            korvel::restore_cached_update(app);
            auto state = shell::get_managed_state<korvel::UpdaterState>(app);
            run.available = korvel::read_locked(state->available_version);
            for (const auto& e : shell::headless::recorder(app).events)
                if (e.name == "update-available") run.events.push_back(e);
            // Before the store's own save at exit.
            run.file = read_file(file());
        });
        return run;
    }
};

// at throws when "available" is absent, so a lost entry fails the test instead of comparing as
// null.
Json cached(const std::string& file_text) {
    return Json::parse(file_text).at("available");
}

// 1.6.1-korvel.1 is newer than the running version, so it reaches the state and gives exactly one
// event. The file must stay identical, even though observedFromVersion names the older korvel.4.
TEST_F(UpdateCacheStart, NewerCachedVersionIsRestoredAndAnnounced) {
    std::string text =
        R"({"available":{"availableVersion":"1.6.1-korvel.1","observedFromVersion":"1.6.0-korvel.4"}})";
    auto run = restore_with(text);
    EXPECT_EQ(run.available, "1.6.1-korvel.1");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].name, "update-available");
    EXPECT_EQ(run.events[0].payload, R"({"version":"1.6.1-korvel.1"})");
    EXPECT_EQ(run.file, text);
}

// The cached version equals the running one, so nothing is left to offer. The entry is rewritten
// with an empty version, korvel.5 as the observer and without the extra key.
TEST_F(UpdateCacheStart, CaughtUpVersionIsClearedOnDisk) {
    auto run = restore_with(
        R"({"available":{"availableVersion":"1.6.0-korvel.5","observedFromVersion":"1.6.0-korvel.4","extra":1}})");
    EXPECT_EQ(run.available, std::nullopt);
    EXPECT_TRUE(run.events.empty());
    EXPECT_EQ(cached(run.file),
              Json::parse(R"({"availableVersion":"","observedFromVersion":"1.6.0-korvel.5"})"));
}

// An entry with no usable version must not cause a write: the text stays the same byte for byte,
// including the outdated observer in the first row and the text that is not JSON.
TEST_F(UpdateCacheStart, EmptyOrUnreadableCacheChangesNothing) {
    const std::optional<std::string> rows[] = {
        R"({"available":{"availableVersion":"","observedFromVersion":"1.6.0-korvel.4"}})",
        R"({"available":["1.6.0-korvel.5","1.6.0","third"]})",
        R"({"available":null})",
        R"({"other":1})",
        "not json",
    };
    for (const auto& text : rows) {
        SCOPED_TRACE(*text);
        auto run = restore_with(text);
        EXPECT_EQ(run.available, std::nullopt);
        EXPECT_TRUE(run.events.empty());
        EXPECT_EQ(run.file, *text);
    }
}

TEST_F(UpdateCacheStart, PairFormIsAccepted) {
    auto run = restore_with(R"({"available":["1.6.1-korvel.1","1.6.0-korvel.5"]})");
    EXPECT_EQ(run.available, "1.6.1-korvel.1");
}

TEST_F(UpdateCacheStart, WritesKeepOnlyVersionsNewerByTheClientsOrder) {
    struct Row {
        std::optional<std::string> offered;
        std::string stored;
    };
    // The rows share one client and run in order, so the second must also wipe the version stored
    // by the first. Under plain semantic versioning 1.6.0 ranks above the pre-release
    // 1.6.0-korvel.5, but the client's order does not count it as newer.
    const Row rows[] = {{"1.6.1-korvel.1", "1.6.1-korvel.1"},
                        {"1.6.0", ""}, // offered by the updater, yet not newer here
                        {"1.6.0-korvel.5", ""},
                        {std::nullopt, ""}};
    // Starts from an entry with an extra key and a neighbour: the write replaces "available"
    // entirely, so "extra" must go while "other" stays.
    write_file(
        file(),
        R"({"available":{"availableVersion":"x","observedFromVersion":"y","extra":1},"other":2})");
    run_client([&](shell::App& app) {
        for (const auto& row : rows) {
            korvel::write_update_cache(app, row.offered);
            // Read straight after the call, so the write must reach the disk without waiting for
            // the save at exit.
            Json all = Json::parse(read_file(file()));
            EXPECT_EQ(all.at("available"), (Json{{"availableVersion", row.stored},
                                                 {"observedFromVersion", "1.6.0-korvel.5"}}));
            EXPECT_EQ(all.at("other"), 2); // other keys are kept
        }
    });
}

} // namespace
