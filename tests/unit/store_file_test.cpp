#include "store/store_file.h"
#include "store/store_ops.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using shell::Json;
using namespace shell::detail;

namespace {

// Binary mode, so the text is compared as the bytes on disk. A file that cannot be opened reads as
// an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& text) {
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the next line runs.
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder per test, removed afterwards.
struct StoreDir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so it needs a buffer it may
        // change and not a constant.
        std::string tmpl = (fs::temp_directory_path() / "store-test-XXXXXX").string();
        // A failed assertion in SetUp keeps the test body from running, so no test works without
        // its folder.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
};

// The loop's timers and the write tasks, run only when the test moves its clock or runs them.
struct FakeTimers {
    using Clock = StoreTimers::Clock;
    Clock::time_point now{};
    std::multimap<Clock::time_point, std::function<void()>> pending;
    std::vector<std::function<void()>> tasks;
    bool run_tasks_at_once = true;

    StoreTimers timers() {
        return {[this] { return now; },
                [this](std::chrono::milliseconds delay, std::function<void()> fn) {
                    pending.emplace(now + delay, std::move(fn));
                    return true;
                },
                [this](std::function<void()> fn) {
                    if (run_tasks_at_once)
                        fn();
                    else
                        tasks.push_back(std::move(fn));
                }};
    }
    // Moves the clock on, firing each timer at its time (timers they arm included).
    void advance(std::chrono::milliseconds by) {
        const auto end = now + by;
        while (!pending.empty() && pending.begin()->first <= end) {
            auto node = pending.extract(pending.begin());
            now = node.key();
            node.mapped()();
        }
        now = end;
    }
};

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The id of a process that has ended (and been reaped).
pid_t gone_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// The input order differs from the expected one, which shows that members are sorted by name on
// writing. The text ends at the brace, without a newline.
TEST(StoreFileText, DesktopConfigFileExactBytes) {
    StoreEntries entries;
    entries["config"] =
        Json::parse(R"({"firstLaunch":false,"customFrame":true,"minimiseToTray":true,
        "startMinimisedToTray":false,"spellchecker":true,"hardwareAcceleration":true,"gamingMode":true,
        "lastLaunchedDesktopVersion":"","windowState":{"x":0,"y":0,"width":0,"height":0,"isMaximised":false}})");
    EXPECT_EQ(store_file_text(entries), "{\n"
                                        "  \"config\": {\n"
                                        "    \"customFrame\": true,\n"
                                        "    \"firstLaunch\": false,\n"
                                        "    \"gamingMode\": true,\n"
                                        "    \"hardwareAcceleration\": true,\n"
                                        "    \"lastLaunchedDesktopVersion\": \"\",\n"
                                        "    \"minimiseToTray\": true,\n"
                                        "    \"spellchecker\": true,\n"
                                        "    \"startMinimisedToTray\": false,\n"
                                        "    \"windowState\": {\n"
                                        "      \"height\": 0,\n"
                                        "      \"isMaximised\": false,\n"
                                        "      \"width\": 0,\n"
                                        "      \"x\": 0,\n"
                                        "      \"y\": 0\n"
                                        "    }\n"
                                        "  }\n"
                                        "}");
}

TEST(StoreFileText, NestingOrderScalarsAndEscapes) {
    // An empty object takes two characters and no line break. The same holds for empty arrays and
    // objects further down.
    EXPECT_EQ(store_file_text({}), "{}");

    StoreEntries entries;
    // Byte order: upper case before lower case, non-ASCII last.
    entries["b"] = Json::parse(R"({"b":1,"\u00e9":2,"B":3,"a":{},"A":[]})");
    entries["a"] = Json::parse(R"([[], [1, [true, null]], {"k": "v"}])");
    // 18446744073709551615 is 2^64 - 1, which fits neither a signed 64-bit integer nor a double
    // without loss. 1.0 has to keep its ".0", and 1e300 comes out with a plus sign in the
    // exponent.
    entries["n"] = Json::parse(R"([-5, 18446744073709551615, 2.5, 1.0, 1e300, 0.1])");
    // Quote, backslash and the five common control characters get short escapes, and bytes 1 and
    // 1f the four-digit form. The slash, the two-byte letter and 7f are written as they are.
    entries["s"] = std::string("q\" b\\ \b\f\n\r\t \x01\x1f / \xc3\xa9 \x7f");
    EXPECT_EQ(store_file_text(entries),
              "{\n"
              "  \"a\": [\n"
              "    [],\n"
              "    [\n"
              "      1,\n"
              "      [\n"
              "        true,\n"
              "        null\n"
              "      ]\n"
              "    ],\n"
              "    {\n"
              "      \"k\": \"v\"\n"
              "    }\n"
              "  ],\n"
              "  \"b\": {\n"
              "    \"A\": [],\n"
              "    \"B\": 3,\n"
              "    \"a\": {},\n"
              "    \"b\": 1,\n"
              "    \"\xc3\xa9\": 2\n"
              "  },\n"
              "  \"n\": [\n"
              "    -5,\n"
              "    18446744073709551615,\n"
              "    2.5,\n"
              "    1.0,\n"
              "    1e+300,\n"
              "    0.1\n"
              "  ],\n"
              "  \"s\": \"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \xc3\xa9 \x7f\"\n"
              "}");
    // And it reads back as the same values, floats still floats.
    EXPECT_EQ(Json::parse(store_file_text(entries)).get<StoreEntries>(), entries);
    // Index 3 is the 1.0. Its type is checked as well as its value, because a bare 1 would read
    // back as an integer.
    EXPECT_TRUE(Json::parse(store_file_text(entries))["n"][3].is_number_float());
}

TEST_F(StoreDir, ReadsOnlyOneJsonObject) {
    struct Case {
        std::optional<std::string> text; // none: no file at all
        StoreEntries expected;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"not json", {}},
        {"[1, 2]", {}},
        {"\"text\"", {}},
        {"null", {}},
        {"{\"a\": 1", {}},     // shortened
        {"{\"a\": 1} {}", {}}, // more than one value
        {"{\"a\": 1, /* c */ \"b\": 2}", {}},
        {"{}", {}},
        {"{\"deep\": " + std::string(200000, '[') + std::string(200000, ']') + "}", {}},
        {" {\"a\": 1, \"b\": {\"c\": [null]}}\n",
         {{"a", 1}, {"b", Json::parse(R"({"c":[null]})")}}},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / "s.json";
        fs::remove(p);
        if (c.text) spit(p, *c.text);
        const auto read = read_store_file(p);
        EXPECT_EQ(read.entries, c.expected) << c.text.value_or("(missing)").substr(0, 40);
        EXPECT_EQ(read.problem, "") << "text that is not JSON is read, just not used";
    }
}

// What is in a settings file's place but is not a file to read: the open never blocks, nothing
// is read into memory, and saves leave it where it is.
TEST_F(StoreDir, FifosDevicesFoldersAndHugeFilesAreLeftUnreadAndUntouched) {
    const fs::path fifo = dir / "fifo.json", sparse = dir / "sparse.json",
                   folder = dir / "folder.json", device = dir / "device.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    spit(sparse, "{}");
    fs::resize_file(sparse, max_store_file_bytes + 1); // a hole: no disk space taken
    fs::create_directory(folder);
    fs::create_symlink("/dev/zero", device); // endless if it were read
    const std::string too_large = "larger than 16777216 bytes";
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {{fifo, "not a regular file"},
                 {sparse, too_large},
                 {folder, "not a regular file"},
                 {device, "not a regular file"}};
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        auto store = open_store_file(c.path, {}, [&](std::string line) { lines.push_back(line); });
        EXPECT_TRUE(store_file_entries(*store).empty()) << c.path;
        ASSERT_EQ(lines.size(), 1u) << c.path;
        EXPECT_EQ(lines[0],
                  "settings file not read: " + c.path.string() + " (" + c.reason +
                      "); it reads as empty and is left as it is: nothing is saved to it");
        store_file_set(store, "config", Json{{"k", true}});
        auto saved = store_file_save(*store);
        ASSERT_FALSE(saved) << c.path;
        EXPECT_EQ(saved.error(), c.path.string() + " is left as it is: " + c.reason);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(fs::file_size(sparse), max_store_file_bytes + 1);
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_symlink(device));
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"device.json", "fifo.json", "folder.json", "sparse.json"}));

    // Exactly at the cap is read. A missing file is no problem to report.
    const std::string filler(max_store_file_bytes - 9, 'x');
    spit(sparse, "{\"k\": \"" + filler + "\"}");
    ASSERT_EQ(fs::file_size(sparse), max_store_file_bytes);
    const auto at_cap = read_store_file(sparse);
    EXPECT_EQ(at_cap.problem, "");
    EXPECT_EQ(at_cap.entries.at("k").get_ref<const std::string&>().size(), filler.size());
    const auto missing = read_store_file(dir / "missing.json");
    EXPECT_TRUE(missing.problem.empty() && !missing.keep_file);
}

// A file that cannot be opened (here a symlink to itself) takes the settings files' own rule:
// read as empty, saved over.
TEST_F(StoreDir, UnopenableFileReadsAsEmptyAndIsSavedOver) {
    const fs::path p = dir / "s.json";
    fs::create_symlink("s.json", p);
    std::vector<std::string> lines;
    auto store = open_store_file(p, {}, [&](std::string line) { lines.push_back(line); });
    EXPECT_TRUE(store_file_entries(*store).empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"settings file not read: " + p.string() +
                                               " (Too many levels of symbolic links (os error "
                                               "40)); it reads as empty"}));
    ASSERT_TRUE(store_file_save(*store));
    EXPECT_EQ(slurp(p), "{}");
}

// The client never writes a file it would refuse to read back: a text over the cap is not saved
// and the file keeps its last good text. A kept file that becomes a file is taken at a reload.
TEST_F(StoreDir, SavesStayWithinTheCapAndAReloadTakesAFileThatBecameReadable) {
    const fs::path p = dir / "s.json";
    auto store = open_store_file(p, {});
    store_file_set(store, "k", 1);
    ASSERT_TRUE(store_file_save(*store));
    store_file_set(store, "big", std::string(max_store_file_bytes, 'x'));
    auto saved = store_file_save(*store);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "the text is larger than 16777216 bytes");
    EXPECT_EQ(slurp(p), "{\n  \"k\": 1\n}");

    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    store_file_reload(*store);
    EXPECT_TRUE(store_file_entries(*store).empty());
    EXPECT_FALSE(store_file_save(*store));
    fs::remove(p);
    spit(p, R"({"back": true})");
    store_file_reload(*store);
    EXPECT_EQ(store_file_get(*store, "back"), Json(true));
    store_file_set(store, "k", 2);
    ASSERT_TRUE(store_file_save(*store));
    EXPECT_EQ(slurp(p), "{\n  \"back\": true,\n  \"k\": 2\n}");
}

TEST_F(StoreDir, SaveKeepsOtherKeysAndCreatesFolders) {
    const fs::path p = dir / "a" / "b" / "desktop-config.json";
    fs::create_directories(p.parent_path());
    spit(p, R"({"other": {"z": 1, "y": [2]}, "config": 5})");
    auto store = open_store_file(p, {});
    store_file_set(store, "config", Json{{"k", true}});
    ASSERT_TRUE(store_file_save(*store));
    EXPECT_EQ(slurp(p), "{\n  \"config\": {\n    \"k\": true\n  },\n"
                        "  \"other\": {\n    \"y\": [\n      2\n    ],\n    \"z\": 1\n  }\n}");

    // Missing folders are created on save.
    fs::remove_all(dir / "a");
    ASSERT_TRUE(store_file_save(*store));
    EXPECT_EQ(read_store_file(p).entries.size(), 2u);
}

TEST_F(StoreDir, WriteFailureReportsAndLeavesNoTemporaryFile) {
    spit(dir / "plain", "x");
    // "plain" is a file, so nothing can be created beneath it and the write fails before there is
    // a target to replace.
    auto r = write_store_file(dir / "plain" / "s.json", "{}");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());

    // A folder in the target's place: the rename fails, the temporary file is removed.
    fs::create_directory(dir / "taken.json");
    // Gives the folder content, so it cannot simply be replaced by the new file.
    spit(dir / "taken.json" / "inside", "x");
    r = write_store_file(dir / "taken.json", "{}");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename());
    // Listings have no fixed order, so they are sorted before comparing. A temporary file left
    // behind would appear as a third name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{"plain", "taken.json"}));
}

TEST_F(StoreDir, FilesAndNewFoldersArePrivateWhateverTheUmask) {
    const mode_t old = ::umask(0);
    const fs::path p = dir / "a" / "b" / "s.json";
    auto made = write_store_file(p, "{}");
    spit(dir / "old.json", "{}");
    fs::permissions(dir / "old.json", fs::perms(0644));
    auto replaced = write_store_file(dir / "old.json", "{}");
    ::umask(old);
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(mode_of(p), 0600u);
    EXPECT_EQ(mode_of(dir / "old.json"), 0600u);
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
}

// A save killed before its rename leaves its temporary file; the next open clears the file's
// own temporaries and nothing else.
TEST_F(StoreDir, OpeningRemovesOnlyTheFilesOwnStaleTemporaries) {
    const std::string dead = std::to_string(gone_pid());
    const std::string running = std::to_string(::getppid()); // may be saving right now
    const std::string own = std::to_string(::getpid());      // this process has not saved it
    spit(dir / "s.json", R"({"k": 1})");
    const std::vector<std::string> stale = {
        ".s.json." + dead + ".0.tmp", ".s.json." + dead + ".17.tmp", ".s.json." + own + ".3.tmp"};
    const std::vector<std::string> kept = {
        ".s.json." + running + ".0.tmp", // a live process's save in flight
        ".s.json." + dead + ".tmp",      // not the form a save makes
        ".s.json." + dead + ".x.tmp",     ".s.json.-1.0.tmp",
        ".s.json." + dead + ".0.tmp.bak",
        ".other.json." + dead + ".0.tmp", // another store's
        "s.json." + dead + ".0.tmp",      ".s.json." + dead + ".0.TMP",
    };
    for (const auto& n : stale)
        spit(dir / n, "{\"half");
    for (const auto& n : kept)
        spit(dir / n, "x");
    fs::create_directory(dir / (".s.json." + dead + ".5.tmp")); // a folder of that name
    spit(dir / "target", "x");
    fs::create_symlink(dir / "target", dir / (".s.json." + dead + ".6.tmp"));

    auto store = open_store_file(dir / "s.json", {});
    EXPECT_EQ(store_file_get(*store, "k"), Json(1));
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".s.json." + dead + ".5.tmp", ".s.json." + dead + ".6.tmp",
                                     "s.json", "target"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected);
}

TEST_F(StoreDir, AutosaveDebouncesAndExplicitSaveCancels) {
    using std::chrono::milliseconds;
    FakeTimers timers;
    const fs::path p = dir / "s.json";
    auto store = open_store_file(p, timers.timers());

    // One change: written 100 ms later, not before.
    store_file_set(store, "a", 1);
    timers.advance(milliseconds(99));
    EXPECT_FALSE(fs::exists(p));
    timers.advance(milliseconds(1));
    EXPECT_EQ(slurp(p), "{\n  \"a\": 1\n}");

    // A flood: each change restarts the 100 ms, and the store holds one timer throughout.
    for (int i = 0; i < 10000; ++i) {
        store_file_set(store, "a", i);
        EXPECT_LE(timers.pending.size(), 1u);
        timers.advance(milliseconds(1));
    }
    EXPECT_EQ(slurp(p), "{\n  \"a\": 1\n}");
    timers.advance(milliseconds(98));
    EXPECT_EQ(slurp(p), "{\n  \"a\": 1\n}");
    timers.advance(milliseconds(1));
    EXPECT_EQ(slurp(p), "{\n  \"a\": 9999\n}");
    EXPECT_TRUE(timers.pending.empty());

    // One write at a time: changes during a slow write are written after it, by one more task.
    timers.run_tasks_at_once = false;
    store_file_set(store, "b", 1);
    timers.advance(milliseconds(100));
    ASSERT_EQ(timers.tasks.size(), 1u);
    store_file_set(store, "b", 2);
    timers.advance(milliseconds(500));
    EXPECT_EQ(timers.tasks.size(), 1u);
    timers.tasks[0]();
    timers.advance(milliseconds(100));
    ASSERT_EQ(timers.tasks.size(), 2u);
    timers.tasks[1]();
    EXPECT_EQ(slurp(p), "{\n  \"a\": 9999,\n  \"b\": 2\n}");
    timers.tasks.clear();
    timers.run_tasks_at_once = true;

    // An explicit save writes at once and cancels the pending autosave; so does a reload.
    EXPECT_TRUE(store_file_erase(store, "b"));
    EXPECT_FALSE(store_file_erase(store, "missing")); // still a change request, still debounced
    ASSERT_TRUE(store_file_save(*store));
    EXPECT_EQ(slurp(p), "{\n  \"a\": 9999\n}");
    fs::remove(p);
    timers.advance(milliseconds(1000));
    EXPECT_FALSE(fs::exists(p));
    store_file_set(store, "c", 3);
    store_file_reload(*store);
    timers.advance(milliseconds(1000));
    EXPECT_FALSE(fs::exists(p));

    // A timer outliving its store does nothing.
    store_file_clear(store);
    store.reset();
    timers.advance(milliseconds(1000));
    EXPECT_FALSE(fs::exists(p));
}

// Opening the same name twice has to give the same object. Two copies in memory would overwrite
// each other's changes on saving.
TEST_F(StoreDir, RegistryOpensEachFileOnceAndSavesAllAtExit) {
    StoreRegistry registry;
    spit(dir / "one.json", R"({"k": "first"})");
    auto one = registry_open(registry, dir, "one.json");
    ASSERT_TRUE(one);
    EXPECT_EQ(store_file_get(**one, "k"), Json("first"));

    // Not read again: the same in-memory store, whatever the file now says.
    spit(dir / "one.json", R"({"k": "changed on disk"})");
    auto again = registry_open(registry, dir, "one.json");
    ASSERT_TRUE(again);
    // Compares addresses, so two stores with equal content would not pass.
    EXPECT_EQ(one->get(), again->get());
    EXPECT_EQ(store_file_get(**again, "k"), Json("first"));
    EXPECT_EQ(store_file_get(**again, "absent"), std::nullopt);

    // Neither the file nor its folder exists yet. Opening still succeeds with an empty store, and
    // only the save below creates them.
    auto empty = registry_open(registry, dir, "sub/empty.json");
    ASSERT_TRUE(empty);
    // Saves unchanged stores too: one.json goes back to "first" over the text put on disk
    // meanwhile, and the empty store writes its file.
    registry_save_all(registry);
    EXPECT_EQ(slurp(dir / "one.json"), "{\n  \"k\": \"first\"\n}");
    EXPECT_EQ(slurp(dir / "sub" / "empty.json"), "{}");

    // Refused are an empty name, an absolute path, paths that lead out of the folder and a name
    // ending in a slash. "a/../../up.json" goes down one level and up two, so it ends above the
    // folder.
    for (const char* bad : {"", "/etc/passwd", "../up.json", "a/../../up.json", "dir/"})
        EXPECT_FALSE(registry_open(registry, dir, bad)) << bad;
}

// A writer killed at any moment leaves either the previous or the next complete file.
TEST_F(StoreDir, KilledWriterNeverLeavesAPartialFile) {
    const fs::path p = dir / "big.json";
    constexpr int items = 20000;
    auto text_for = [](int gen) {
        Json payload = Json::array();
        for (int i = 0; i < items; ++i)
            payload.push_back("item-" + std::to_string(gen) + "-" + std::to_string(i));
        return store_file_text({{"gen", gen}, {"payload", std::move(payload)}});
    };
    ASSERT_TRUE(write_store_file(p, text_for(0)));
    const std::string texts[] = {text_for(1), text_for(2)};

    std::mt19937 rng(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) // all its time goes to writing
            for (unsigned i = 0;; ++i)
                (void)write_store_file(p, texts[i % 2]);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const StoreEntries got = read_store_file(p).entries;
        ASSERT_EQ(got.size(), 2u) << "round " << round;
        const int gen = got.at("gen").get<int>();
        const Json& payload = got.at("payload");
        ASSERT_EQ(payload.size(), static_cast<std::size_t>(items));
        EXPECT_EQ(payload.back(), "item-" + std::to_string(gen) + "-" + std::to_string(items - 1));
    }
    // The next open clears what the killed saves left, and the file stays whole.
    auto store = open_store_file(p, {});
    EXPECT_EQ(store_file_entries(*store).size(), 2u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"big.json"});
}
