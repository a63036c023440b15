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
    // One plain http address is enough to stop the build, even behind a valid https one.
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
        ASSERT_TRUE(ensure_main_window(app));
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

// A download that overlaps an install never changes what the install verifies and writes.
TEST(UpdaterPlugin, InstallWritesTheBufferItVerified) {
    TestHome home;
    HttpsServer server;
    SigningKey key;
    TempDir files;
    const std::string signed_package = "\x7f"
                                       "ELF" +
                                       std::string(300000, 'a');
    const std::string other_package = "\x7f"
                                      "ELF" +
                                      std::string(300000, 'b');
    const auto signed_file = (files.path / "signed").string();
    const auto other_file = (files.path / "other").string();
    write_file(signed_file, signed_package);
    write_file(other_file, other_package);
    Reply signed_reply;
    signed_reply.body_file = signed_file;
    signed_reply.content_length = "4x00"; // not a number: the body runs to the connection's end
    Reply slow_other;
    slow_other.body_file = other_file;
    slow_other.chunks = {100000, 100000, 100004};
    slow_other.gap_ms = 100;
    server.route("/latest.json",
                 json_reply({{"version", "2.0.0"},
                             {"url", server.url("/pkg")},
                             {"signature", key.sign(signed_file, "version:2.0.0")}}));
    // The client runs as the AppImage that an install replaces.
    const auto target = files.path / "Korvel_Chat.AppImage";
    write_file(target, "old program");
    home.env.set("APPIMAGE", target.string());
    home.env.set("APPDIR", std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.pubkey_b64}};
    run_client_with_updater(settings, [&](shell::App& app) {
        ASSERT_TRUE(ensure_main_window(app));
        auto checked = shell::headless::invoke(app, "plugin:updater|check", Json::object());
        ASSERT_TRUE(checked.ok) << checked.json;
        const Json rid = Json::parse(checked.json)["rid"];
        const Json download = {{"rid", rid}, {"onEvent", 1}};
        const std::string being_installed = Json("the update is being installed").dump();
        const std::string not_downloaded = Json("the update has not been downloaded yet").dump();

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            server.route("/pkg", signed_reply);
            auto first = shell::headless::invoke(app, "plugin:updater|download", download);
            ASSERT_TRUE(first.ok) << first.json;
            // Other bytes arrive while the signed ones are verified and written.
            server.route("/pkg", slow_other);
            auto late = shell::headless::invoke_async(app, "plugin:updater|download", download);
            auto installed =
                shell::headless::invoke_async(app, "plugin:updater|install", {{"rid", rid}});
            shell::headless::pump_until(
                app, [&] { return late->has_value() && installed->has_value(); },
                std::chrono::seconds(20));
            ASSERT_TRUE(late->has_value() && installed->has_value());
            EXPECT_TRUE((*installed)->ok) << (*installed)->json;
            EXPECT_TRUE(read_file(target) == signed_package);
            EXPECT_TRUE((*late)->ok || (*late)->json == being_installed) << (*late)->json;

            // What the late download left (if anything) is the other package: it never
            // verifies, and once tried it is let go.
            auto again = shell::headless::invoke(app, "plugin:updater|install", {{"rid", rid}});
            EXPECT_FALSE(again.ok);
            EXPECT_TRUE(again.json == Json("The signature verification failed").dump() ||
                        again.json == not_downloaded)
                << again.json;
            EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|install", {{"rid", rid}}).json,
                      not_downloaded);
            EXPECT_TRUE(read_file(target) == signed_package);
        }

        // The page goes: its pending update goes with it.
        shell::WindowEvent gone;
        gone.kind = shell::WindowEventKind::destroyed;
        shell::headless::fire_window_event(app, "main", gone);
        EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|install", {{"rid", rid}}).json,
                  Json("resource id is invalid").dump());
    });
}

} // namespace
