#include "app_context.h"
#include "lib/run.h"
#include "support/https_server.h"

#include <gtest/gtest.h>
#include <headless.h>
#include <shell/url.h>
#include <shell/window.h>

namespace {

using namespace testing_support;
using shell::Json;

TEST(UpdaterPlugin, PlainHttpEndpointStopsTheBuild) {
    TestHome home;
    auto context = korvel::build_app_context({});
    context.config.plugin_settings["updater"]["endpoints"] = {"https://a.example/x",
                                                              "http://a.example/latest.json"};
    auto app = shell::build_app(korvel::configure_builder(), std::move(context));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(UpdaterPlugin, CheckThenDownloadOverAChannel) {
    TestHome home;
    HttpsServer server;
    SigningKey key;
    TempDir files;
    auto package = (files.path / "pkg").string();
    write_file(package, std::string(1000, 'p'));
    Reply reply;
    reply.body_file = package;
    reply.chunks = {600, 400};
    reply.gap_ms = 150;
    server.route("/pkg", reply);
    server.route("/latest.json", json_reply({{"version", "v2.0.0"},
                                             {"notes", "Notes"},
                                             {"pub_date", "2024-05-01T12:00:00Z"},
                                             {"url", server.url("/pkg")},
                                             {"signature", key.sign(package, "version:2.0.0")}}));
    Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.pubkey_b64}};
    run_client_with_updater(settings, [&](shell::App& app) {
        if (!shell::find_main_window(app, "main")) {
            shell::MainWindowOptions options;
            options.label = "main";
            options.url = *shell::parse_url("https://desktop.korvel.example");
            ASSERT_TRUE(shell::create_main_window(app, options));
        }
        auto checked = shell::headless::invoke(app, "plugin:updater|check", Json::object());
        ASSERT_TRUE(checked.ok) << checked.json;
        Json info = Json::parse(checked.json);
        EXPECT_EQ(info["version"], "2.0.0");
        EXPECT_EQ(info["currentVersion"], "1.6.0-korvel.5");
        EXPECT_EQ(info["date"], "2024-05-01T12:00:00Z");
        EXPECT_EQ(info["body"], "Notes");
        EXPECT_EQ(info["rawJson"]["version"], "v2.0.0");

        auto downloaded = shell::headless::invoke(app, "plugin:updater|download",
                                                  {{"rid", info["rid"]}, {"onEvent", 77}});
        ASSERT_TRUE(downloaded.ok) << downloaded.json;
        auto& messages = shell::headless::window(app).page_messages;
        shell::headless::pump_until(app, [&] { return messages.size() >= 4; });
        std::vector<Json> channel;
        for (const auto& m : messages)
            if (Json j = Json::parse(m); j["event"] == "channel" && j["id"] == 77)
                channel.push_back(j["payload"]);
        EXPECT_EQ(channel,
                  (std::vector<Json>{{{"event", "Started"}, {"data", {{"contentLength", 1000}}}},
                                     {{"event", "Progress"}, {"data", {{"chunkLength", 600}}}},
                                     {{"event", "Progress"}, {"data", {{"chunkLength", 400}}}},
                                     {{"event", "Finished"}}}));

        // The signature verifies; this test program is no AppImage, so nothing is replaced.
        auto installed =
            shell::headless::invoke(app, "plugin:updater|install", {{"rid", info["rid"]}});
        EXPECT_FALSE(installed.ok);
        EXPECT_NE(installed.json.find("managed by the system package manager"), std::string::npos)
            << installed.json;

        auto unknown = shell::headless::invoke(app, "plugin:updater|install", {{"rid", 999}});
        EXPECT_EQ(unknown.json, Json("resource id is invalid").dump());
    });
}

} // namespace
