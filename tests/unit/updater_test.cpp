#include "support/https_server.h"
#include "updater_plugin/http.h"
#include "updater_plugin/updater_internal.h"

#include <gtest/gtest.h>
#include <headless.h>
#include <shell/semver.h>
#include <shell/url.h>
#include <shell/window.h>

namespace {

using namespace testing_support;
using shell::Json;

struct UpdaterCheck : ::testing::Test {
    HttpsServer server;

    Json manifest(const std::string& version, bool with_signature = true) {
        Json m = {{"version", version},
                  {"url", server.url("/pkg")},
                  {"notes", "n"},
                  {"pub_date", "2024-05-01T12:00:00Z"}};
        if (with_signature) m["signature"] = "c2ln";
        return m;
    }

    std::expected<std::optional<shell::Update>, std::string>
    check(const std::vector<std::string>& endpoints,
          const std::string& running = "1.6.0-korvel.5") {
        auto updater = shell::detail::updater_build_from({{"endpoints", endpoints}, {"pubkey", ""}},
                                                         *shell::parse_semver(running));
        if (!updater) return std::unexpected("build: " + updater.error());
        return shell::updater_check(*updater);
    }
};

TEST_F(UpdaterCheck, EndpointWalk) {
    const std::string unreachable = "https://127.0.0.1:1/down";
    server.route("/204", text_reply(204));
    server.route("/404", text_reply(404, "missing"));
    server.route("/500", text_reply(500, "oops"));
    server.route("/valid", json_reply(manifest("1.6.1-korvel.1")));
    server.route("/unsigned", json_reply(manifest("1.6.1-korvel.1", false)));
    server.route("/html", text_reply(200, "<html></html>", "text/html"));
    Reply cut; // a head that promises a body, then the connection closes
    cut.content_length = "500";
    server.route("/cut", cut);
    cut.status = 404;
    server.route("/cut404", cut);
    server.route("/deep", text_reply(200, std::string(200000, '[') + std::string(200000, ']'),
                                     "application/json"));
    server.route("/huge",
                 text_reply(200, "[" + std::string(1u << 20, ' ') + "]", "application/json"));
    server.route("/bad-entry",
                 json_reply({{"version", "1.7.0"},
                             {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg")}}}}}}));
    struct Row {
        std::vector<std::string> paths;
        std::optional<std::string> version; // offered
        std::string error;                  // prefix of the error, when the check fails
        std::vector<std::string> asked;
    };
    const Row rows[] = {
        {{"/204", "/valid"}, std::nullopt, "", {"/204"}},
        {{unreachable, "/404"},
         std::nullopt,
         "error sending request for url (" + unreachable + ")",
         {"/404"}},
        {{"/404", "/valid"}, "1.6.1-korvel.1", "", {"/404", "/valid"}},
        {{"/unsigned", "/500"},
         std::nullopt,
         "the `signature` field was not set on the updater response",
         {"/unsigned", "/500"}},
        {{"/html", "/valid"}, std::nullopt, "error decoding response body", {"/html"}},
        {{"/404", "/500"},
         std::nullopt,
         "Could not fetch a valid release JSON from the remote",
         {"/404", "/500"}},
        {{"/bad-entry", "/valid"}, "1.6.1-korvel.1", "", {"/bad-entry", "/valid"}},
        {{"/unsigned", "/valid"}, "1.6.1-korvel.1", "", {"/unsigned", "/valid"}},
        // A 2xx whose body fails, even before its first byte, ends the check.
        {{"/cut", "/valid"},
         std::nullopt,
         "error reading a body from connection: transfer closed with 500 bytes remaining",
         {"/cut"}},
        // A non-2xx cut short is only a status: the last error stays.
        {{unreachable, "/cut404"},
         std::nullopt,
         "error sending request for url (" + unreachable + ")",
         {"/cut404"}},
        {{"/deep", "/valid"},
         std::nullopt,
         "error decoding response body: JSON nested deeper than 128 levels",
         {"/deep"}},
        {{"/huge", "/valid"},
         std::nullopt,
         "the update server's answer is larger than the limit of 1048576 bytes",
         {"/huge"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> endpoints;
        for (const auto& p : row.paths)
            endpoints.push_back(p.starts_with("/") ? server.url(p) : p);
        SCOPED_TRACE(Json(endpoints).dump());
        std::size_t before = server.requests().size();
        auto result = check(endpoints);
        if (row.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            ASSERT_EQ(result->has_value(), row.version.has_value());
            if (row.version) {
                EXPECT_EQ((*result)->version, *row.version);
            }
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().starts_with(row.error)) << result.error();
        }
        auto all = server.request_paths();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  row.asked);
    }
}

TEST_F(UpdaterCheck, RequestCarriesFilledTemplateAndHeaders) {
    server.route("/u/linux/x86_64/1.6.0-korvel.5/appimage", text_reply(204));
    auto result =
        check({server.url("/u/{{target}}/{{arch}}/{{current_version}}/%7B%7Bbundle_type%7D%7D")});
    ASSERT_TRUE(result) << result.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/u/linux/x86_64/1.6.0-korvel.5/appimage");
    EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "mirel-plugin-updater/2.14.0");
}

TEST_F(UpdaterCheck, SemanticVersionDecision) {
    struct Row {
        std::string manifest_version;
        std::string running;
        std::optional<std::string> offered;
    };
    const Row rows[] = {
        {"1.6.0", "1.6.0-korvel.5", "1.6.0"}, // a release orders after its pre-releases
        {"1.6.0-korvel.4", "1.6.0-korvel.5", std::nullopt},
        {"1.6.0-korvel.5", "1.6.0-korvel.5", std::nullopt},
        {"1.6.0-korvel.10", "1.6.0-korvel.9", "1.6.0-korvel.10"}, // numeric identifiers
        {"v1.6.1-korvel.1", "1.6.0-korvel.5", "1.6.1-korvel.1"},
        {"vv1.7.0", "1.6.0-korvel.5", "1.7.0"},
        {"1.6.1", "1.6.1-korvel.3", "1.6.1"},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha", "1.0.0-alpha.1", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.manifest_version + " over " + row.running);
        server.route("/m", json_reply(manifest(row.manifest_version)));
        auto result = check({server.url("/m")}, row.running);
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->has_value(), row.offered.has_value());
        if (row.offered) {
            EXPECT_EQ((*result)->version, *row.offered);
            EXPECT_EQ((*result)->current_version, row.running);
            EXPECT_EQ((*result)->download_url, server.url("/pkg"));
            EXPECT_EQ((*result)->notes, "n");
            EXPECT_EQ((*result)->pub_date, "2024-05-01T12:00:00Z");
        }
    }
}

TEST_F(UpdaterCheck, PlatformEntryChoice) {
    auto entry = [&](const std::string& name) {
        return Json{{"url", server.url("/" + name)}, {"signature", name}};
    };
    struct Row {
        Json platforms;
        std::string chosen; // signature of the chosen entry; empty: the check fails
    };
    const Row rows[] = {
        {{{"linux-x86_64", entry("plain")}}, "plain"},
        {{{"linux-x86_64", entry("plain")}, {"linux-x86_64-appimage", entry("bundle")}}, "bundle"},
        {{{"windows-x86_64-nsis", entry("win")}}, ""},
    };
    for (const auto& row : rows) {
        server.route("/m", json_reply({{"version", "2.0.0"}, {"platforms", row.platforms}}));
        auto result = check({server.url("/m")});
        if (row.chosen.empty()) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().starts_with("None of the fallback platforms"))
                << result.error();
            continue;
        }
        ASSERT_TRUE(result && *result) << (result ? "no release" : result.error());
        EXPECT_EQ((*result)->signature, row.chosen);
        EXPECT_EQ((*result)->download_url, server.url("/" + row.chosen));
    }
}

std::size_t thread_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
}

// Servers that never finish: the check ends by the low-speed limit or the manifest's overall
// limit. Meanwhile a page's many "check_update" calls wait for one check, holding no thread of
// their own, and other page commands answer as usual.
TEST_F(UpdaterCheck, SlowServersEndWithinTheLimitsWhilePagesAreServed) {
    TestHome home;
    shell::detail::set_updater_limits({std::chrono::seconds(4), 1024, std::chrono::seconds(2)});
    Reply silent = json_reply(manifest("1.6.1-korvel.1"));
    silent.stall_ms = 30000;
    Reply head_trickle = json_reply(manifest("1.6.1-korvel.1"));
    head_trickle.head_gap_ms = 300;
    // Faster than the low-speed limit, yet a minute and more for the whole.
    Reply body_trickle = text_reply(200, std::string((1u << 20) - 10, ' '), "application/json");
    body_trickle.chunks.assign(256, 4096);
    body_trickle.gap_ms = 500;
    struct Row {
        const char* what;
        Reply reply;
        std::string error; // a part of the answer
    };
    const Row rows[] = {
        {"silent", silent, "too slow"},
        {"head trickle", head_trickle, "too slow"},
        {"body trickle", body_trickle, "timed out"},
    };
    run_client_with_updater(
        {{"endpoints", {server.url("/endpoint")}}, {"pubkey", ""}}, [&](shell::App& app) {
            ASSERT_TRUE(ensure_main_window(app));
            home.env.set("KORVEL_CHAT_DISABLE_UPDATES", std::nullopt);
            for (const auto& row : rows) {
                SCOPED_TRACE(row.what);
                server.route("/endpoint", row.reply);
                const auto threads = thread_count();
                const auto start = std::chrono::steady_clock::now();
                std::vector<std::shared_ptr<AnswerSlot>> checks;
                for (int i = 0; i < 40; ++i)
                    checks.push_back(start_update_command(app, "check_update"));
                auto autostart = shell::headless::invoke(app, "get_autostart");
                EXPECT_TRUE(autostart.ok) << autostart.json;
                EXPECT_LE(thread_count(), threads + 2);
                for (auto& check : checks) {
                    auto answer = await_answer(app, *check, std::chrono::seconds(12));
                    EXPECT_FALSE(answer.ok);
                    EXPECT_NE(answer.json.find(row.error), std::string::npos) << answer.json;
                }
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
                // One request for all of them.
                EXPECT_EQ(std::ranges::count(server.request_paths(), "/endpoint"), &row - rows + 1);
            }
            home.env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
        });
    shell::detail::set_updater_limits({});
}

} // namespace
