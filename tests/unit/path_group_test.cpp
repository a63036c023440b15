// Path texts with POSIX semantics (cases checked against Node's path.posix) and the standard
// folders as pages ask for them.
#include "command_groups/path_ops.h"
#include "support/page_calls.h"
#include "support/test_app.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace shell::detail;
using testing_support::run_client;

namespace {
using testing_support::value;

using PathCommands = testing_support::ClientTest;

// A ".." cancels the name before it. In "a/../../b" the first one removes a, the second has
// nothing left to remove and stays, giving "../b". At the root it is dropped instead, so "/.." is
// "/". A trailing slash survives, as in "/a/c/", and an empty path becomes ".".
TEST(PathText, Normalize) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"//", "/"},
        {"a/../../b", "../b"},
        {"/a/./b/../c/", "/a/c/"},
        {"a//b", "a/b"},
        {"./", "./"},
        {"../a/..", ".."},
        {"/..", "/"},
        {"a/b/../../..", ".."},
        {"./a", "a"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(path_normalize(in), out) << in;
}

TEST(PathText, JoinAndResolve) {
    // Empty parts are skipped, and the joined text is then normalized. A later part with a leading
    // slash does not start over: "a" and "/b" give "a/b", unlike in path_resolve below.
    const std::pair<std::vector<std::string>, const char*> joins[] = {
        {{}, "."},
        {{""}, "."},
        {{"a", "", "b"}, "a/b"},
        {{"/a", "../b"}, "/b"},
        {{"a", "/b"}, "a/b"},
        {{"a/", "/b/"}, "a/b/"},
        {{"..", "a"}, "../a"},
    };
    for (const auto& [in, out] : joins)
        EXPECT_EQ(path_join(in), out) << testing::PrintToString(in);

    // The working folder is passed in, so the results do not depend on where the test runs.
    struct Resolve {
        std::vector<std::string> parts;
        const char* cwd;
        const char* out;
    };
    // The last absolute part wins and drops all before it: "a", "/b", "c/" gives "/b/c", without
    // cwd, "a" or the trailing slash. With no absolute part cwd goes in front, and with no usable
    // part cwd is the answer.
    const Resolve resolves[] = {
        {{"a", "b"}, "/cwd", "/cwd/a/b"},    {{"/x", "y", "..", "z"}, "/cwd", "/x/z"},
        {{"a", "/b", "c/"}, "/cwd", "/b/c"}, {{}, "/cwd", "/cwd"},
        {{"", ""}, "/c/d", "/c/d"},          {{"../.."}, "/c", "/"},
    };
    for (const auto& r : resolves)
        EXPECT_EQ(path_resolve(r.parts, r.cwd), r.out) << testing::PrintToString(r.parts);
}

TEST(PathText, DirnameExtnameIsAbsolute) {
    // Trailing slashes are ignored before the last name is cut, so "a/b/" gives "a". A bare name
    // has "." as its parent, and "/" is its own.
    const std::pair<const char*, const char*> dirs[] = {
        {".", "."},       {"/", "/"},    {"a", "."},       {"/a", "/"},  {"a/b/", "a"},
        {"/a/b//", "/a"}, {"//a", "//"}, {"a/b/c", "a/b"}, {"./a", "."},
    };
    for (auto [in, out] : dirs)
        EXPECT_EQ(path_dirname(in), out) << in;
    // The empty path is the one input here without a parent; it gives an error text instead of a
    // path.
    EXPECT_EQ(path_dirname("").error(), "Couldn't determine the parent directory");

    // A dot that starts the name begins no extension, so ".bashrc" has none while ".hidden.txt"
    // has ".txt". Only the last name counts: "a.b/c" has none, and "a/b.c/" still gives ".c"
    // despite the slash. A final dot is an extension by itself, so "a." gives ".".
    const std::pair<const char*, const char*> exts[] = {
        {".bashrc", ""}, {"a.b.c", ".c"}, {"a.", "."},  {"a/b.c/", ".c"},
        {"..", ""},      {"a.b/c", ""},   {"...", "."}, {"/x/.hidden.txt", ".txt"},
        {"", ""},
    };
    for (auto [in, out] : exts)
        EXPECT_EQ(path_extname(in), out) << in;

    EXPECT_TRUE(path_is_absolute("/a"));
    EXPECT_FALSE(path_is_absolute("a/b"));
    EXPECT_FALSE(path_is_absolute(""));
}

TEST(PathText, Basename) {
    // The suffix is plain text and needs no dot: "txt" cut from "a.txt" leaves "a.", and "aaa" cut
    // from "aaa" leaves nothing. One that does not match, or is longer than the name, changes
    // nothing, and neither does an empty or absent one.
    struct Case {
        const char* path;
        std::optional<std::string_view> ext;
        const char* out;
    };
    const Case cases[] = {
        {"/a/b.html", ".html", "b"}, {"/a/b/", std::nullopt, "b"},
        {"aaa", "aaa", ""},          {"a.txt", "txt", "a."},
        {"/", std::nullopt, ""},     {"file.js", ".ts", "file.js"},
        {"a/b.c/", ".c", "b"},       {"", std::nullopt, ""},
        {"a.b", "a.b.c", "a.b"},     {"/x/y.tar.gz", "", "y.tar.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_basename(c.path, c.ext), c.out) << c.path;
}

TEST_F(PathCommands, AnswerTextsAndArgumentErrors) {
    run_client([](shell::App& app) {
        using shell::headless::invoke;
        EXPECT_EQ(value(invoke(app, "plugin:path|join", {{"paths", {"a", "..", "b"}}})), "b");
        // A null ext counts as none, so the page gets the full name back.
        EXPECT_EQ(
            value(invoke(app, "plugin:path|basename", {{"path", "/x/y.png"}, {"ext", nullptr}})),
            "y.png");
        EXPECT_EQ(value(invoke(app, "plugin:path|is_absolute", {{"path", "/x"}})), true);
        // "/r" is absolute, so the answer does not depend on the process's working folder.
        auto resolved = invoke(app, "plugin:path|resolve", {{"paths", {"/r", "s"}}});
        EXPECT_EQ(value(resolved), "/r/s");

        auto bad = invoke(app, "plugin:path|normalize", {{"path", 3}});
        EXPECT_FALSE(bad.ok);
        // The message names the command without its "plugin:path|" prefix.
        EXPECT_EQ(value(bad), "invalid args `path` for command `normalize`: invalid "
                              "type: integer `3`, expected a string");
        // One element of the wrong type refuses the whole list; the good one is not joined alone.
        auto bad_list = invoke(app, "plugin:path|join", {{"paths", {"a", 1}}});
        EXPECT_FALSE(bad_list.ok);
        auto no_parent = invoke(app, "plugin:path|dirname", {{"path", ""}});
        EXPECT_FALSE(no_parent.ok);
        // The error of path_dirname reaches the page word for word.
        EXPECT_EQ(value(no_parent), "Couldn't determine the parent directory");
    });
}

TEST_F(PathCommands, ResolveDirectoryFollowsThePageNumbering) {
    home.env.set("HOME", home.dir.path.string());
    // Download and templates are unset so that values from the surrounding environment cannot hide
    // the list file written below. Music is set and not in the list, so its answer has to come
    // from the environment.
    home.env.set("XDG_DOWNLOAD_DIR", std::nullopt);
    home.env.set("XDG_TEMPLATES_DIR", std::nullopt);
    home.env.set("XDG_MUSIC_DIR", "/media/music");
    testing_support::write_file(home.config() / "user-dirs.dirs",
                                "# written by xdg-user-dirs-update\n"
                                "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                                "XDG_TEMPLATES_DIR=\"$HOME\"\n");
    const auto root = home.dir.path.string();
    const auto app_id = std::string("org.marrowgate.korvel-chat");
    // sub is the path the page wants below the folder; null asks for the folder itself.
    struct Case {
        int directory;
        shell::Json sub;
        std::string out; // empty: an error
    };
    // The numbers are the page's, so each must keep its folder. For 14 the sub-path is appended
    // and the whole normalized: "x/../y.json" ends as "/y.json" right below the application's
    // config folder. For 21 an empty sub-path adds no trailing slash.
    const Case cases[] = {
        {1, nullptr, "/media/music"},
        {2, nullptr, root + "/cache"},
        {3, nullptr, root + "/config"},
        {4, nullptr, root + "/data"},
        {7, nullptr, root + "/Fetched"},
        {13, nullptr, root + "/config/" + app_id},
        {14, "x/../y.json", root + "/config/" + app_id + "/y.json"},
        {15, nullptr, root + "/data/" + app_id},
        {16, nullptr, root + "/cache/" + app_id},
        {17, nullptr, root + "/config/" + app_id + "/logs"},
        {18, nullptr, root + "/Desktop"},
        {20, nullptr, root + "/data/fonts"},
        {21, "", root},
        {22, nullptr, root + "/run"},
        {23, nullptr, ""}, // "$HOME" alone means the folder is not set
        {0, nullptr, ""},
        {24, nullptr, ""},
    };
    run_client([&](shell::App& app) {
        for (const auto& c : cases) {
            auto a = shell::headless::invoke(app, "plugin:path|resolve_directory",
                                             {{"directory", c.directory}, {"path", c.sub}});
            if (c.out.empty()) {
                EXPECT_FALSE(a.ok) << c.directory;
            } else {
                EXPECT_TRUE(a.ok) << c.directory << " " << a.json;
                EXPECT_EQ(value(a), c.out) << c.directory;
            }
        }
        // Number 23 already failed in the table; it is asked again only to pin down the error
        // text.
        auto unknown = shell::headless::invoke(app, "plugin:path|resolve_directory",
                                               {{"directory", 23}, {"path", nullptr}});
        EXPECT_EQ(value(unknown), "unknown path");
    });
}

// A user-dirs.dirs that is a FIFO (nobody writing) or far too large is not read: the folders
// take their defaults at once, and the startup log says why.
TEST_F(PathCommands, UserFolderListThatIsNotAFileGivesTheDefaults) {
    home.env.set("HOME", home.dir.path.string());
    // With both variables unset, the list file is the only place that could name these folders, so
    // falling back to defaults shows that it was not used.
    home.env.set("XDG_DOWNLOAD_DIR", std::nullopt);
    home.env.set("XDG_DESKTOP_DIR", std::nullopt);
    const auto list = home.config() / "user-dirs.dirs";
    const auto root = home.dir.path.string();
    // Each pair holds a step that builds the bad list and the reason expected in the log. The
    // steps run later, inside the loop, after the folder has been emptied.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, "not a regular file"},
        {[&] {
             // The file begins with a valid entry and is then stretched to 1u << 30 bytes. Had any
             // of it been used, the desktop answer would be "/Elsewhere" and not "/Desktop".
             testing_support::write_file(list, "XDG_DESKTOP_DIR=\"$HOME/Elsewhere\"\n");
             std::filesystem::resize_file(list, 1u << 30);
         },
         "larger than 1048576 bytes"},
    };
    for (const auto& [make, reason] : cases) {
        // The FIFO of the first case has to go before the second writes to the same path, since
        // opening a FIFO for writing blocks while nobody reads it.
        std::filesystem::remove_all(home.config());
        std::filesystem::create_directories(home.config());
        make();
        run_client([&](shell::App& app) {
            auto desktop = shell::headless::invoke(app, "plugin:path|resolve_directory",
                                                   {{"directory", 18}, {"path", nullptr}});
            EXPECT_EQ(value(desktop), root + "/Desktop") << reason;
            auto download = shell::headless::invoke(app, "plugin:path|resolve_directory",
                                                    {{"directory", 7}, {"path", nullptr}});
            // Desktop has a default folder to fall back on; download has none and is answered with
            // an error.
            EXPECT_FALSE(download.ok) << reason;
        });
        auto logs = std::filesystem::directory_iterator(home.data_dir() / "logs");
        const auto log = testing_support::read_file(logs->path());
        EXPECT_NE(log.find("user folder list not read: " + list.string() + " (" + reason +
                           "); the default folders stand in\n"),
                  std::string::npos)
            << log;
        // The first and last occurrence coincide only when there is a single one. Two folders were
        // asked for above, so the notice must not be repeated per request.
        EXPECT_EQ(log.find("user folder list"), log.rfind("user folder list")) << "said twice";
    }
}

} // namespace
