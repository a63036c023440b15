#include "support/https_server.h"
#include "updater/updater_state.h"

#include <gtest/gtest.h>
#include <headless.h>

namespace {

using namespace testing_support;
using shell::Json;

// What one run left behind, copied out while the app still exists, so tests can look at it after
// the client has shut down.
struct InstallRun {
    shell::Answer answer;
    std::vector<std::string> progress; // payloads of "desktop-update-progress"
    std::optional<std::string> ready;
    std::optional<std::string> available;
};

struct UpdateInstall : ::testing::Test {
    TestHome home;
    HttpsServer server;
    SigningKey key;
    TempDir files;
    // Uses files, which therefore has to be declared above it.
    std::string package_path = (files.path / "Korvel_Chat.AppImage").string();
    std::string signature;

    UpdateInstall() {
        home.env.set("APPIMAGE", std::nullopt);
        // The literal is split because a hex escape takes in every hex digit that follows: in one
        // piece, the E of ELF would become part of the escape. Four bytes of magic and 996 of
        // filler make 1000, a total that gives round percentages.
        write_file(package_path, "\x7f"
                                 "ELF" +
                                     std::string(996, 'k'));
        // A signature by the right key over other bytes: it must not verify.
        std::string other = (files.path / "other").string();
        write_file(other, "not the package");
        signature = key.sign(other, "timestamp:1\tfile:other\tversion:1.6.1-korvel.1");
        serve_release();
    }

    // Puts the current value of signature into the reply. After changing that member a test has to
    // call this again, or the server goes on sending the old one.
    void serve_release() {
        server.route("/latest.json", json_reply({{"version", "1.6.1-korvel.1"},
                                                 {"url", server.url("/pkg")},
                                                 {"signature", signature}}));
    }

    void serve_package(Reply reply) {
        reply.body_file = package_path;
        server.route("/pkg", reply);
    }

    // Setup runs with updates off (no background loop); the command sees the switch as given.
    InstallRun install(const std::string& command = "download_and_install_update",
                       bool updates_off = false) {
        InstallRun run;
        Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.pubkey_b64}};
        run_client_with_updater(settings, [&](shell::App& app) {
            home.env.set("KORVEL_CHAT_DISABLE_UPDATES",
                         updates_off ? std::optional<std::string>("1") : std::nullopt);
            run.answer = call_update_command(app, command);
            // Switched off again once the command has answered, so no further check can change the
            // state while it is read.
            home.env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
            for (const auto& e : shell::headless::recorder(app).events)
                if (e.name == "desktop-update-progress") run.progress.push_back(e.payload);
            auto state = shell::get_managed_state<korvel::UpdaterState>(app);
            run.ready = korvel::read_locked(state->ready_version);
            run.available = korvel::read_locked(state->available_version);
        });
        return run;
    }
};

// Takes the percentage as text, because the exact form, such as "40.0" and not "40", is part of
// what the pages receive.
std::string download(const std::string& percent) {
    return R"({"status":"download","percent":)" + percent + R"(,"version":"1.6.1-korvel.1"})";
}
const std::string installing =
    R"({"status":"installing","percent":100.0,"version":"1.6.1-korvel.1"})";

TEST_F(UpdateInstall, ProgressPerChunkThenInstallingThenSignatureFailure) {
    struct Row {
        const char* what;
        bool chunked;
        std::optional<std::string> content_length;
        std::vector<std::string> percents;
    };
    // With 1000 bytes announced, the chunks of 400, 400 and 200 give 40, 80 and then 99, since a
    // download is capped below 100 until installing begins. With 500 announced, 400 bytes are 80
    // percent and 800 are already over, hence 99 twice. A length that is missing, zero or not a
    // number gives a flat 50 for each chunk.
    const Row rows[] = {
        {"announced length", false, std::nullopt, {"40.0", "80.0", "99.0"}},
        {"no length", true, std::nullopt, {"50.0", "50.0", "50.0"}},
        {"length 0", true, "0", {"50.0", "50.0", "50.0"}},
        {"more bytes than announced", true, "500", {"80.0", "99.0", "99.0"}},
        {"a letter in the length", true, "1x00", {"50.0", "50.0", "50.0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Reply reply;
        reply.chunks = {400, 400, 200};
        reply.gap_ms = 150; // each chunk arrives on its own
        reply.chunked = row.chunked;
        reply.content_length = row.content_length;
        serve_package(reply);
        auto run = install();
        std::vector<std::string> expected;
        for (const auto& p : row.percents)
            expected.push_back(download(p));
        expected.push_back(installing);
        EXPECT_EQ(run.progress, expected);
        EXPECT_FALSE(run.answer.ok);
        EXPECT_EQ(run.answer.json, Json("The signature verification failed").dump());
        // A failed signature leaves no version marked as ready, but the find itself stays
        // available, so the user can try again.
        EXPECT_EQ(run.ready, std::nullopt);
        EXPECT_EQ(run.available, "1.6.1-korvel.1");
    }
    // The last request of a run is the package, which is asked for with a different Accept header
    // than the manifest.
    auto asked = server.requests();
    EXPECT_EQ(asked.back()["headers"]["Accept"], "application/octet-stream");
    EXPECT_EQ(asked.back()["headers"]["User-Agent"], "mirel-plugin-updater/2.14.0");
}

TEST_F(UpdateInstall, FailuresBeforeAnyProgress) {
    server.route("/pkg", text_reply(404, "gone"));
    for (const char* command :
         {"install_desktop_update", "download_and_install_update", "quit_and_install"}) {
        auto run = install(command);
        EXPECT_EQ(run.answer.json,
                  Json("`Download request failed with status: 404 Not Found`").dump());
        EXPECT_TRUE(run.progress.empty());
    }
    // A package beyond the cap is refused on its announced length, before any byte is kept.
    Reply huge = text_reply(200, "\x7f"
                                 "ELF");
    huge.content_length = "3000000000";
    server.route("/pkg", huge);
    auto refused = install();
    EXPECT_EQ(refused.answer.json,
              Json("the update package is larger than the limit of 2147483648 bytes").dump());
    EXPECT_TRUE(refused.progress.empty());

    server.route("/pkg", text_reply(599, "odd"));
    EXPECT_EQ(install().answer.json,
              Json("`Download request failed with status: 599 <unknown status code>`").dump());

    server.route("/latest.json", text_reply(204));
    auto none = install();
    EXPECT_EQ(none.answer.json, Json("no update available").dump());
    EXPECT_EQ(none.available, std::nullopt);

    std::size_t asked = server.requests().size();
    EXPECT_EQ(install("download_and_install_update", true).answer.json,
              Json("updates disabled").dump());
    EXPECT_EQ(server.requests().size(), asked);
}

// Without chunked coding the body runs to the end of the connection: the whole package arrives
// and verifies.
TEST_F(UpdateInstall, LengthThatIsNoNumberReadsToTheEnd) {
    signature = key.sign(package_path, "timestamp:1\tfile:pkg\tversion:1.6.1-korvel.1");
    serve_release();
    for (const char* length : {"4x00", "abc"}) {
        SCOPED_TRACE(length);
        Reply reply;
        reply.chunks = {400, 400, 200};
        reply.gap_ms = 150;
        reply.content_length = length;
        serve_package(reply);
        auto run = install();
        EXPECT_EQ(run.progress, (std::vector<std::string>{download("50.0"), download("50.0"),
                                                          download("50.0"), installing}));
        // Past the signature check: only the missing AppImage stops it.
        EXPECT_EQ(run.answer.json,
                  Json("updates of this copy of Korvel Chat are managed by the system package "
                       "manager")
                      .dump());
    }
}

TEST_F(UpdateInstall, GoodSignatureWithoutAnAppImageChangesNothing) {
    signature = key.sign(package_path, "timestamp:1\tfile:pkg\tversion:1.6.1-korvel.1");
    serve_release();
    serve_package(Reply{});
    // An APPIMAGE inherited from a parent names another program: it is never replaced.
    const auto other = files.path / "Other.AppImage";
    write_file(other, "other program");
    // The second APPDIR is some other image's mount, which this test program is not inside.
    const auto other_mount = (files.path / "mount").string();
    for (const auto& appdir : {std::optional<std::string>(), std::optional(other_mount)}) {
        home.env.set("APPIMAGE", other.string());
        home.env.set("APPDIR", appdir);
        auto run = install();
        EXPECT_EQ(run.answer.json,
                  Json("updates of this copy of Korvel Chat are managed by the system package "
                       "manager")
                      .dump());
        EXPECT_EQ(run.progress.back(), installing);
        EXPECT_EQ(run.ready, std::nullopt);
        EXPECT_EQ(read_file(other), "other program");
    }
}

} // namespace
