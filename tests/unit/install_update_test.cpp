/*
 * Runs the update commands of a headless client against a test HTTPS server and checks the
 * progress events, the answer and the files left on disk. The fixture serves a release description
 * at /latest.json that points to /pkg; a test adjusts the signature or the replies and then calls
 * install(). That starts the client, runs one command to its answer and gathers the events and the
 * updater state into an InstallRun. By default the signature belongs to other bytes, so a complete
 * download ends at the signature check.
 */
#include "support/https_server.h"
#include "updater/updater_state.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <headless.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace testing_support;
using shell::Json;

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
    // Initialised from files, so it must stay declared after it.
    std::string package_path = (files.path / "Korvel_Chat.AppImage").string();
    std::string signature;

    UpdateInstall() {
        // Drops an APPIMAGE inherited from the environment, so that a test has an image path only
        // if it sets one itself.
        home.env.set("APPIMAGE", std::nullopt);
        // 1000 bytes in all: the 4-byte ELF magic and 996 fill bytes. The percentages expected
        // below rest on this size. The literal is split after \x7f because E is a hex digit and
        // would otherwise become part of the escape.
        write_file(package_path, "\x7f"
                                 "ELF" +
                                     std::string(996, 'k'));
        // A signature by the right key over other bytes: it must not verify.
        std::string other = (files.path / "other").string();
        write_file(other, "not the package");
        signature = key.sign(other, "timestamp:1\tfile:other\tversion:1.6.1-korvel.1");
        serve_release();
    }

    // The reply is built from the signature as it is at this moment. A test that assigns a new
    // signature has to call this again, or the client is still offered the old one.
    void serve_release() {
        server.route("/latest.json", json_reply({{"version", "1.6.1-korvel.1"},
                                                 {"url", server.url("/pkg")},
                                                 {"signature", signature}}));
    }

    // Only the body is filled in here; chunk sizes, gaps and the announced length stay as the
    // caller set them.
    void serve_package(Reply reply) {
        reply.body_file = package_path;
        server.route("/pkg", reply);
    }

    Json settings() const {
        return {{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.pubkey_b64}};
    }

    // Setup runs with updates off (no background loop); the command sees the switch as given.
    // `during` runs on the main thread while the command is under way.
    InstallRun install(const std::string& command = "download_and_install_update",
                       bool updates_off = false,
                       const std::function<void(shell::App&)>& during = {}) {
        InstallRun run;
        run_client_with_updater(settings(), [&](shell::App& app) {
            // Set inside the callback, when the client is already up, so the switch affects the
            // command and not the setup.
            home.env.set("KORVEL_CHAT_DISABLE_UPDATES",
                         updates_off ? std::optional<std::string>("1") : std::nullopt);
            auto slot = start_update_command(app, command);
            if (during) during(app);
            run.answer = await_answer(app, *slot, std::chrono::seconds(40));
            // Back to off before the next install() in the same test, whose setup has to run
            // without the background loop.
            home.env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
            for (const auto& e : shell::headless::events(app))
                if (e.name == "desktop-update-progress") run.progress.push_back(e.payload);
            // Read while the app is still running and after the answer has come, so these are the
            // values the finished command left behind.
            auto state = shell::get_managed_state<korvel::UpdaterState>(app);
            run.ready = korvel::read_locked(state->ready_version);
            run.available = korvel::read_locked(state->available_version);
        });
        return run;
    }

    std::vector<std::filesystem::path> package_files() const {
        std::vector<std::filesystem::path> out;
        // With the error code, a data folder that does not exist yet yields an empty list instead
        // of an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home.data_dir(), ec))
            if (e.path().filename().string().starts_with("korvel-update-package-"))
                out.push_back(e.path());
        return out;
    }
};

// Pumps until the first "desktop-update-progress" event.
bool first_progress(shell::App& app) {
    // The predicate searches the whole event list and not just new entries, so a progress event
    // that came before the call ends the wait too.
    return shell::headless::pump_until(app, [&] {
        return std::ranges::any_of(shell::headless::events(app), [](const auto& e) {
            return e.name == "desktop-update-progress";
        });
    });
}

// The percent is passed as text because payloads are compared as strings: "40.0" must keep its
// decimal.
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
    // The package arrives as 400, 400 and 200 bytes. With 1000 announced that gives 40, then 80,
    // and the final 100 is held at 99, since 100.0 appears only in the installing event. Without a
    // usable length, and 0 counts as none, every chunk reports a flat 50. Against an announced 500
    // the first chunk gives 80 and the second 160, which is held at 99 as well.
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
        // Expected although the signature is wrong: the event follows the last chunk and says
        // nothing about the outcome of the check.
        expected.push_back(installing);
        EXPECT_EQ(run.progress, expected);
        EXPECT_FALSE(run.answer.ok);
        // The answer holds serialized JSON, so the expected text gets its surrounding quotes from
        // dump().
        EXPECT_EQ(run.answer.json, Json("The signature verification failed").dump());
        EXPECT_EQ(run.ready, std::nullopt);
        // A failed install does not clear the announced version; only the ready version stays
        // unset.
        EXPECT_EQ(run.available, "1.6.1-korvel.1");
    }
    auto asked = server.requests();
    // The package is fetched after the release description, so the last request is the download of
    // the last row.
    EXPECT_EQ(asked.back()["headers"]["Accept"], "application/octet-stream");
    EXPECT_EQ(asked.back()["headers"]["User-Agent"], "mirel-plugin-updater/2.14.0");
}

TEST_F(UpdateInstall, FailuresBeforeAnyProgress) {
    server.route("/pkg", text_reply(404, "gone"));
    // The three command names are expected to fail alike when the download is refused.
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
    // 3000000000 is above the cap of 2^31 = 2147483648, while the body itself is only four bytes
    // long.
    huge.content_length = "3000000000";
    server.route("/pkg", huge);
    auto refused = install();
    EXPECT_EQ(refused.answer.json,
              Json("the update package is larger than the limit of 2147483648 bytes").dump());
    EXPECT_TRUE(refused.progress.empty());

    // A status code without a standard reason phrase gets a placeholder where 404 shows "Not
    // Found".
    server.route("/pkg", text_reply(599, "odd"));
    EXPECT_EQ(install().answer.json,
              Json("`Download request failed with status: 599 <unknown status code>`").dump());

    // Status 204 is the endpoint's way of saying that there is nothing newer, so no available
    // version is recorded either.
    server.route("/latest.json", text_reply(204));
    auto none = install();
    EXPECT_EQ(none.answer.json, Json("no update available").dump());
    EXPECT_EQ(none.available, std::nullopt);

    // The count is taken before the client starts, so neither its setup nor the disabled command
    // may send a request, not even for /latest.json.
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
    // "4x00" starts with a digit on purpose: if its leading 4 were taken as the length, the first
    // chunk would report 99.0 and not 50.0.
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
    // The first pass has no APPDIR at all, the second one that belongs to another image. Both must
    // end in the same refusal, so APPIMAGE alone is not enough to have a file replaced.
    for (const auto& appdir : {std::optional<std::string>(), std::optional(other_mount)}) {
        home.env.set("APPIMAGE", other.string());
        home.env.set("APPDIR", appdir);
        auto run = install();
        EXPECT_EQ(run.answer.json,
                  Json("updates of this copy of Korvel Chat are managed by the system package "
                       "manager")
                      .dump());
        // The refusal comes late: the package has been downloaded in full and the installing event
        // sent before the target is judged.
        EXPECT_EQ(run.progress.back(), installing);
        EXPECT_EQ(run.ready, std::nullopt);
        EXPECT_EQ(read_file(other), "other program");
    }
}

// A key or signature that cannot be right is refused before the package is fetched.
TEST_F(UpdateInstall, SignatureThatCannotBeRightFailsBeforeTheDownload) {
    SigningKey other_key;
    // The package can be fetched, so a zero count for /pkg at the end shows that the client did
    // not ask, not that the route was absent.
    serve_package(Reply{});
    struct Row {
        const char* what;
        std::string signature;
        std::string error;
    };
    // Each row fails at a different step: the text cannot be parsed, the key differs, or the
    // signed version differs. The last row uses the right key over the right package, and only the
    // 1.6.2 in its signed comment disagrees with the announced 1.6.1-korvel.1.
    const Row rows[] = {
        {"bad encoding", base64("untrusted comment: x\nnot a signature\n"),
         "Invalid encoding in minisign data"},
        {"another key", other_key.sign(package_path, "version:1.6.1-korvel.1"),
         "The signature was created with a different key than the one provided"},
        {"another version", key.sign(package_path, "timestamp:1\tversion:1.6.2"),
         "The update was signed for version 1.6.2 but the update endpoint announced version "
         "1.6.1-korvel.1. The endpoint response may have been tampered with to force installing "
         "a different release."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        signature = row.signature;
        serve_release();
        auto run = install();
        EXPECT_EQ(run.answer.json, Json(row.error).dump());
        EXPECT_TRUE(run.progress.empty());
    }
    EXPECT_EQ(std::ranges::count(server.request_paths(), "/pkg"), 0);
}

// A second install while one runs answers at once and asks the server for nothing.
TEST_F(UpdateInstall, SecondInstallWhileOneRunsStartsNothing) {
    Reply slow;
    slow.chunks = {400, 400, 200};
    // After the first progress event further chunks are still to come, 400 ms apart, which keeps
    // the first install busy while both other commands are called.
    slow.gap_ms = 400;
    serve_package(slow);
    auto run = install("download_and_install_update", false, [&](shell::App& app) {
        // A failing ASSERT leaves only this lambda; install() still waits for the first command's
        // answer.
        ASSERT_TRUE(first_progress(app));
        const auto asked = server.requests().size();
        for (const char* command : {"install_desktop_update", "quit_and_install"}) {
            auto second = call_update_command(app, command);
            EXPECT_EQ(second.json, Json("an update is already being installed").dump());
        }
        EXPECT_EQ(server.requests().size(), asked);
    });
    EXPECT_EQ(run.answer.json, Json("The signature verification failed").dump());
    // Three chunks and one installing event.
    EXPECT_EQ(run.progress.size(), 4u); // the first install's alone
    EXPECT_TRUE(package_files().empty());
}

// Reads one line of the kernel's process status, in KiB, or returns -1 if the field is not there.
// stol skips the blanks after the colon and stops before the unit.
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// A 2 GiB package goes to disk as it arrives, is verified from there and then removed: memory
// stays near idle all along.
TEST_F(UpdateInstall, LargePackageNeverSitsInMemory) {
    const auto big = files.path / "big.AppImage";
    {
        std::ofstream out(big, std::ios::binary);
        out << "\x7f"
               "ELF";
    }
    // 2 << 30 is 2147483648 bytes, exactly the cap, which is still accepted. The 64-bit operand is
    // needed because the result does not fit a 32-bit int.
    std::filesystem::resize_file(big, std::uint64_t{2} << 30); // sparse: served fast
    signature = key.sign(big.string(), "timestamp:1\tversion:1.6.1-korvel.1");
    serve_release();
    Reply reply;
    reply.body_file = big.string();
    server.route("/pkg", reply);
    long idle_kib = 0;
    std::size_t files_during = 0;
    const auto start = std::chrono::steady_clock::now();
    auto run = install("download_and_install_update", false, [&](shell::App& app) {
        // Taken before waiting for the first chunk, so the client itself is part of the baseline
        // and the download is not.
        idle_kib = status_kib("VmRSS");
        first_progress(app);
        files_during = package_files().size();
    });
    const auto took = std::chrono::steady_clock::now() - start;
    // VmHWM is the highest resident size the process has reached, so a short peak counts even if
    // the memory was given back before this line.
    std::printf("2 GiB install: %.1f s, %zu progress events, peak %ld MiB over idle\n",
                std::chrono::duration<double>(took).count(), run.progress.size(),
                (status_kib("VmHWM") - idle_kib) / 1024);
    // Verified: only the missing AppImage stops it.
    EXPECT_EQ(run.answer.json,
              Json("updates of this copy of Korvel Chat are managed by the system package manager")
                  .dump());
    EXPECT_EQ(run.progress.back(), installing);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // A sanitizer's shadow memory grows with every byte the program touches.
    EXPECT_LT(status_kib("VmHWM") - idle_kib, 100 * 1024);
#endif
    EXPECT_EQ(files_during, 1u);
    EXPECT_TRUE(package_files().empty());
}

// What a run that ended mid-download left behind goes at the next start; a download that is
// still held (a running instance's) stays.
TEST_F(UpdateInstall, LeftoverPackageFilesGoAtTheNextStart) {
    // The files have to be in place before the client starts, and on a fresh home the data folder
    // may not exist yet.
    std::filesystem::create_directories(home.data_dir());
    const auto left = home.data_dir() / "korvel-update-package-Ab12Cd";
    const auto held = home.data_dir() / "korvel-update-package-Ef34Gh";
    const auto other = home.data_dir() / "korvel-update-cache.json";
    for (const auto& f : {left, held, other})
        write_file(f, "x");
    // An flock lock belongs to the open file description, so a separate open of the same file
    // meets it even within this process. The descriptor has to stay open until the client has run,
    // because closing it releases the lock.
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The body is empty: starting the client is enough to trigger the cleanup, with no update
    // command involved.
    run_client_with_updater(settings(), [](shell::App&) {});
    ::close(holder);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(held));
    // It shares only the "korvel-update-" part of the name, so the cleanup must match the longer
    // package prefix.
    EXPECT_TRUE(std::filesystem::exists(other));
}

} // namespace
