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

std::vector<std::string> package_files(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().starts_with("korvel-update-package-"))
            out.push_back(e.path().filename().string());
    return out;
}

// Downloads and installs never overlap, so an install verifies and installs the one file that
// was downloaded; every package file is gone once it is installed, refused or let go.
TEST(UpdaterPlugin, InstallUsesTheFileItVerifiedAndNothingOverlaps) {
    TestHome home;
    HttpsServer server;
    SigningKey key;
    TempDir files;
    const std::string signed_package = "\x7f"
                                       "ELF" +
                                       std::string(300000, 'a');
    const auto signed_file = (files.path / "signed").string();
    const auto other_file = (files.path / "other").string();
    write_file(signed_file, signed_package);
    write_file(other_file, "\x7f"
                           "ELF" +
                               std::string(300000, 'b'));
    Reply signed_reply;
    signed_reply.body_file = signed_file;
    signed_reply.content_length = "4x00"; // not a number: the body runs to the connection's end
    Reply slow_other;
    slow_other.body_file = other_file;
    slow_other.chunks = {100000, 100000, 100004};
    slow_other.gap_ms = 300;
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
        const Json install = {{"rid", rid}};
        const std::string busy = Json("an update is already being installed").dump();
        const std::string not_downloaded = Json("the update has not been downloaded yet").dump();

        server.route("/pkg", signed_reply);
        ASSERT_TRUE(
            shell::headless::invoke(app, "plugin:updater|download", {{"rid", rid}, {"onEvent", 1}})
                .ok);
        EXPECT_EQ(package_files(home.data_dir()).size(), 1u);
        // Other bytes start to arrive: nothing else starts until they have.
        server.route("/pkg", slow_other);
        auto late = shell::headless::invoke_async(app, "plugin:updater|download",
                                                  {{"rid", rid}, {"onEvent", 2}});
        auto& messages = shell::headless::window(app).page_messages;
        ASSERT_TRUE(shell::headless::pump_until(app, [&] {
            return std::ranges::any_of(messages, [](const std::string& m) {
                Json j = Json::parse(m);
                return j["id"] == 2 && j["payload"]["event"] == "Progress";
            });
        }));
        EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|install", install).json, busy);
        EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|download_and_install",
                                          {{"rid", rid}, {"onEvent", 3}})
                      .json,
                  busy);
        ASSERT_TRUE(shell::headless::pump_until(
            app, [&] { return late->has_value(); }, std::chrono::seconds(20)));
        EXPECT_TRUE((*late)->ok) << (*late)->json;
        // The late file took the place of the first, which is gone.
        EXPECT_EQ(package_files(home.data_dir()).size(), 1u);
        EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|install", install).json,
                  Json("The signature verification failed").dump());
        EXPECT_EQ(read_file(target), "old program");
        EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|install", install).json,
                  not_downloaded);

        server.route("/pkg", signed_reply);
        auto both = shell::headless::invoke(app, "plugin:updater|download_and_install",
                                            {{"rid", rid}, {"onEvent", 4}});
        EXPECT_TRUE(both.ok) << both.json;
        EXPECT_TRUE(read_file(target) == signed_package);
        EXPECT_TRUE(package_files(home.data_dir()).empty());

        // A download the page never installs goes with the page.
        ASSERT_TRUE(
            shell::headless::invoke(app, "plugin:updater|download", {{"rid", rid}, {"onEvent", 5}})
                .ok);
        EXPECT_EQ(package_files(home.data_dir()).size(), 1u);
        shell::WindowEvent gone;
        gone.kind = shell::WindowEventKind::destroyed;
        shell::headless::fire_window_event(app, "main", gone);
        EXPECT_EQ(shell::headless::invoke(app, "plugin:updater|install", install).json,
                  Json("resource id is invalid").dump());
        EXPECT_TRUE(package_files(home.data_dir()).empty());
    });
}

} // namespace
