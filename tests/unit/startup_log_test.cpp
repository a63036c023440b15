// The startup log: names, line format, header, retention and setup's failure rules.
#include "lib/startup_log.h"
#include "support/test_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <shell/clock.h>
#include <sys/stat.h>
#include <utime.h>

using namespace std::chrono;
using testing_support::TempDir;

namespace {

// Covers the startup log from its file name and line format to the pruning of old logs and the
// failures that end start-up. Times come from this UTC helper, and FixedClock makes the client see
// one for as long as a test needs it. The retention tests give entries an age relative to a fixed
// now, run prune_startup_logs and look at what is left, while next_startup_log shows which entries
// the walk accepts. The last tests run the whole client against a data folder that cannot be
// listed, resolved or created.
shell::SystemTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns) {
    auto date = sys_days(year(y) / month(mo) / day(d));
    return shell::SystemTime(duration_cast<shell::SystemTime::duration>(
        date.time_since_epoch() + hours(h) + minutes(mi) + seconds(s) + nanoseconds(ns)));
}

// Freezes the shell's clock for a scope. The destructor installs an empty seam even when an ASSERT
// leaves the test early, but it does not bring back an earlier one, so two of these must not be
// nested.
struct FixedClock {
    explicit FixedClock(shell::SystemTime t) {
        // The time is captured by value because the constructor's parameter is gone by the time
        // the clock is read.
        shell::set_clock_seam({[t] { return t; }, {}});
    }
    ~FixedClock() { shell::set_clock_seam({}); }
};

TEST(StartupLogFormat, NamesAndTimeStamps) {
    // The name cuts the time to milliseconds without rounding up, 41,523,700 ns giving .041, and
    // has dashes where the time would have colons.
    EXPECT_EQ(korvel::startup_log_file_name(at(2024, 3, 7, 9, 15, 2, 41'523'700)),
              "startup-2024-03-07T09-15-02.041Z.log");
    // The fraction takes no digits, three, six or nine, whichever is the shortest that loses
    // nothing: 41,523,000 ns needs six, and another 700 ns needs all nine.
    struct Case {
        long long ns;
        const char* text;
    } cases[] = {{0, "2024-03-07T09:15:02+00:00"},
                 {41'000'000, "2024-03-07T09:15:02.041+00:00"},
                 {41'523'000, "2024-03-07T09:15:02.041523+00:00"},
                 {41'523'700, "2024-03-07T09:15:02.041523700+00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(shell::rfc3339(at(2024, 3, 7, 9, 15, 2, c.ns)), c.text);
}

TEST(StartupLogFormat, SetupWritesHeaderAndProgressLines) {
    testing_support::TestHome home;
    FixedClock clock(at(2024, 3, 7, 9, 15, 2, 41'523'700));
    ASSERT_EQ(testing_support::run_client({}), 0);
    auto logs = home.data_dir() / "logs";
    auto file = logs / "startup-2024-03-07T09-15-02.041Z.log";
    // The clock stands still, so every line of the run carries this same stamp, in full
    // nanoseconds although the file name stops at milliseconds.
    const std::string stamp = "[2024-03-07T09:15:02.041523700+00:00] [INFO] ";
    auto text = testing_support::read_file(file);
    std::string expected = stamp + "=== Korvel Chat Desktop (Mirel) startup ===\n" + stamp +
                           "appVersion=1.6.0-korvel.5\n" + stamp + "platform=linux\n" + stamp +
                           "arch=x86_64\n" + stamp + "logsDir=" + logs.string() + "\n" + stamp +
                           "logFile=" + file.string() + "\n" + stamp + "setup: begin\n";
    // Only the start and the end of the text are fixed, which leaves room for progress lines
    // between "setup: begin" and "setup: complete".
    ASSERT_TRUE(text.starts_with(expected)) << text;
    EXPECT_TRUE(text.ends_with(stamp + "setup: complete\n")) << text;

    // A second start in the same millisecond appends to the same file.
    ASSERT_EQ(testing_support::run_client({}), 0);
    auto again = testing_support::read_file(file);
    // The unchanged beginning rules out truncation, and the greater size shows that the second run
    // did write here.
    EXPECT_EQ(again.substr(0, text.size()), text);
    EXPECT_GT(again.size(), text.size());
}

// Gives each test an empty folder and a fixed now. Pruning takes now as an argument, so the ages
// do not depend on the real clock.
struct Retention : testing::Test {
    TempDir dir;
    std::int64_t now = 1'700'000'000;
    // Creates an entry whose modification time is now - age, so a negative age lies in the future.
    // The time has to be set last, since writing the file would reset it.
    void make(const std::string& name, std::int64_t age, bool folder = false) {
        auto p = dir.path / name;
        if (folder)
            std::filesystem::create_directory(p);
        else
            testing_support::write_file(p, "x");
        struct utimbuf t {
            static_cast<time_t>(now - age), static_cast<time_t>(now - age)
        };
        ::utime(p.c_str(), &t);
    }
    bool exists(const std::string& name) { return std::filesystem::exists(dir.path / name); }
};

// Each folder holds logs of these ages (seconds, newest first, the names in that order): the
// count rule and the week rule each delete on their own, and together.
TEST_F(Retention, KeepsTwentyNewestAndDropsOlderThanAWeek) {
    constexpr std::int64_t week = 604800, minute = 60;
    // Builds evenly spaced ages, newest first: ages(3, 0, 60) gives 0, 60 and 120 seconds.
    const auto ages = [](int count, std::int64_t from, std::int64_t step) {
        std::vector<std::int64_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(from + i * step);
        return out;
    };
    const auto joined = [](std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the last row the ages run from week - 18 to week - 18 + 19 = week + 1. The 20 logs
    // satisfy the count rule, the one at exactly a week stays and only the final one is too old,
    // which leaves 19.
    const struct Row {
        const char* what;
        std::vector<std::int64_t> ages;
        std::size_t kept; // the newest this many stay
    } rows[] = {
        {"25 logs of the last half hour: the 5 oldest go", ages(25, 0, minute), 20},
        {"5 logs, the last 2 days past a week: those 2 go",
         joined(ages(3, 0, minute), {week + 86400, week + 2 * 86400}), 3},
        {"30 logs, all past a week: none stays", ages(30, week + 1, minute), 0},
        {"20 logs, the oldest a week and a second old: it goes", ages(20, week - 18, 1), 19},
    };
    for (const auto& row : rows) {
        // The row's index names its folder, so no row sees another's logs. The subtraction works
        // only because row is a reference into the array and not a copy.
        const std::string folder = std::to_string(&row - rows);
        std::filesystem::create_directory(dir.path / folder);
        const auto name = [&](std::size_t i) {
            return folder + "/startup-" + std::to_string(100 + i) + ".log";
        };
        for (std::size_t i = 0; i < row.ages.size(); ++i)
            make(name(i), row.ages[i]);
        korvel::prune_startup_logs(dir.path / folder, now);
        // With the ages sorted newest first, the survivors must be exactly the first row.kept
        // names.
        for (std::size_t i = 0; i < row.ages.size(); ++i)
            EXPECT_EQ(exists(name(i)), i < row.kept) << row.what << ": log " << i;
    }
}

// Three files are far below the count limit, so age alone decides. At 604800 seconds, which is 7 *
// 86400, a log stays, and one second more removes it.
TEST_F(Retention, AgeLimitIsInclusiveAndFutureIsYoung) {
    make("startup-a.log", 604800);
    make("startup-b.log", 604801);
    make("startup-future.log", -3600);
    korvel::prune_startup_logs(dir.path, now);
    EXPECT_TRUE(exists("startup-a.log"));
    EXPECT_FALSE(exists("startup-b.log"));
    EXPECT_TRUE(exists("startup-future.log"));
}

TEST_F(Retention, NameRulesAndFoldersAndUntouchedFiles) {
    // The prefix matches in any case and nothing need follow its hyphen. The suffix must be
    // lower-case ".log" at the very end, so ".LOG" and ".log.bak" are left alone. All the files
    // are older than a week, so a survivor was not a candidate.
    const char* candidates[] = {"Startup-2024-01-01T00-00-00.000Z.log", "STARTUP-old.log",
                                "startup-.log"};
    const char* others[] = {"startup-2024-01-01T00-00-00.000Z.LOG", "startup.log", "notes.txt",
                            "startup-x.log.bak"};
    for (auto n : candidates)
        make(n, 700000);
    for (auto n : others)
        make(n, 700000);
    korvel::prune_startup_logs(dir.path, now);
    for (auto n : candidates)
        EXPECT_FALSE(exists(n)) << n;
    for (auto n : others)
        EXPECT_TRUE(exists(n)) << n;
}

// A folder with a matching name is a candidate and takes its place in the count, but only files
// are ever deleted: empty or not, old or not, the folder stays.
TEST_F(Retention, MatchingFoldersCountButAreNeverRemoved) {
    std::filesystem::create_directory(dir.path / "startup-full.log");
    testing_support::write_file(dir.path / "startup-full.log" / "inside.log", "x");
    // The folder already exists, so this call only sets its time. It has to follow the write of
    // inside.log, which would otherwise make the folder's time the real present.
    make("startup-full.log", 5, true);       // the newest candidate
    make("startup-empty.log", 700000, true); // older than a week
    for (int i = 0; i < 20; ++i)
        make("startup-" + std::to_string(100 + i) + ".log", 60 * (i + 1));
    korvel::prune_startup_logs(dir.path, now);
    EXPECT_TRUE(exists("startup-empty.log"));
    EXPECT_TRUE(exists("startup-full.log/inside.log"));
    // The places go to the folder at 5 seconds and then the logs from 60 seconds up: 1 + 19 = 20.
    // Log 19, at 1200 seconds, is the 21st and goes although it is young.
    for (int i = 0; i < 20; ++i) // the folder holds one of the twenty places
        EXPECT_EQ(exists("startup-" + std::to_string(100 + i) + ".log"), i < 19) << i;
}

TEST_F(Retention, EqualSecondsKeepListingOrder) {
    for (int i = 0; i < 22; ++i)
        make("startup-" + std::to_string(i) + ".log", 10);
    // The order is read before pruning, while all 22 logs exist. Their times are equal, so the
    // first 20 in the folder's own order must stay and the last two go.
    std::vector<std::string> listing;
    auto it = korvel::list_folder(dir.path);
    ASSERT_TRUE(it);
    while (auto c = korvel::next_startup_log(*it, dir.path))
        listing.push_back(c->path.filename().string());
    ASSERT_EQ(listing.size(), 22u);
    korvel::prune_startup_logs(dir.path, now);
    for (std::size_t i = 0; i < listing.size(); ++i)
        EXPECT_EQ(exists(listing[i]), i < 20) << listing[i];
}

// A listing that gives these entries, in order.
korvel::FolderListing listing_of(std::vector<korvel::ListingEntry> entries) {
    // The closure owns the entries and its position, so each call hands out the next one, and
    // calls after the end keep returning nothing. A listing can be walked only once.
    return [entries = std::move(entries),
            next = std::size_t{0}]() mutable -> std::optional<korvel::ListingEntry> {
        if (next == entries.size()) return std::nullopt;
        return entries[next++];
    };
}

// Each kind of entry the walk meets: the candidate it makes, by the entry's own time (a
// symlink's, never its target's), and whether the pass deletes it. An entry that cannot be read
// is skipped and the walk goes on past it.
TEST_F(Retention, EntriesByKindTheirOwnTimesAndUnreadableOnes) {
    enum class Kind { file, link_to_old, link_to_young, dangling, unreadable, vanished };
    constexpr std::int64_t old_age = 700000, young = 10;
    // An age greater than now puts the file's time at now - (now + 100) = -100, that is 100
    // seconds before 1970, and such an entry makes no candidate.
    const std::int64_t before_epoch = now + 100;
    const struct Row {
        std::string name;
        Kind kind;
        std::int64_t age;                      // the entry's own
        std::optional<std::int64_t> candidate; // its age as a candidate; none: skipped
        bool stays;
    } rows[] = {
        {"startup-young.log", Kind::file, young, young, true},
        {"", Kind::unreadable, 0, std::nullopt, true},
        {"startup-new-link.log", Kind::link_to_old, young, young, true},
        {"startup-old-link.log", Kind::link_to_young, old_age, old_age, false},
        {"startup-dangling.log", Kind::dangling, old_age, old_age, false},
        {"", Kind::unreadable, 0, std::nullopt, true},
        {"startup-gone.log", Kind::vanished, 0, std::nullopt, false},
        {"startup-early.log", Kind::file, before_epoch, std::nullopt, true},
        {"startup-old.log", Kind::file, old_age, old_age, false},
    };
    // The targets' names lack the prefix and they are not in the listing, so they could vanish
    // only if pruning followed a link.
    make("old-target", old_age);
    make("young-target", young);
    std::vector<korvel::ListingEntry> entries;
    for (const auto& r : rows) {
        const auto p = dir.path / r.name;
        switch (r.kind) {
        case Kind::file:
            make(r.name, r.age);
            break;
        case Kind::link_to_old:
        case Kind::link_to_young:
        case Kind::dangling: {
            const char* target = r.kind == Kind::link_to_old     ? "old-target"
                                 : r.kind == Kind::link_to_young ? "young-target"
                                                                 : "nowhere";
            std::filesystem::create_symlink(target, p);
            // Sets the link's own time. Without AT_SYMLINK_NOFOLLOW the call would change the
            // target's time instead, and would fail for the dangling link.
            const timespec t{static_cast<time_t>(now - r.age), 0};
            const timespec times[2] = {t, t};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            break;
        }
        case Kind::unreadable:
            // The error itself is the entry, so the loop skips the push of a path below.
            entries.push_back(std::unexpected(std::make_error_code(std::errc::io_error)));
            continue;
        // Nothing is created, yet the path is still listed, as if the file had been deleted
        // between the listing and the look at its time.
        case Kind::vanished:
            break;
        }
        entries.push_back(p);
    }

    auto listing = listing_of(entries);
    std::vector<std::pair<std::string, std::int64_t>> got, want;
    // An empty result must mean the end of the listing. If it also came back for an unreadable
    // entry, the walk would stop at the second row.
    while (auto c = korvel::next_startup_log(listing, dir.path))
        got.emplace_back(c->path.filename().string(), now - c->seconds);
    for (const auto& r : rows)
        if (r.candidate) want.emplace_back(r.name, *r.candidate);
    EXPECT_EQ(got, want);

    // The walk above used up its listing, so pruning gets a fresh one. Only five entries are
    // candidates, so the week rule alone decides here.
    korvel::prune_startup_logs(listing_of(entries), dir.path, now);
    for (const auto& r : rows) {
        if (r.name.empty() || r.kind == Kind::vanished) continue;
        // Looks at the link itself. A plain exists check follows links and would report the
        // dangling one as gone even if it were still there.
        EXPECT_EQ(std::filesystem::symlink_status(dir.path / r.name).type() !=
                      std::filesystem::file_type::not_found,
                  r.stays)
            << r.name;
    }
    EXPECT_TRUE(exists("old-target") && exists("young-target")); // links go, never targets
}

TEST(StartupLogSetup, UnlistableFolderStillGetsANewLog) {
    // Permission bits do not hold root back, so the folder could be listed and the case would not
    // arise.
    if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
    testing_support::TestHome home;
    auto logs = home.data_dir() / "logs";
    std::filesystem::create_directories(logs);
    // Write and execute without read lets a file be created by name while listing the folder
    // fails. Pruning is then impossible, but start-up must go on.
    std::filesystem::permissions(logs, std::filesystem::perms::owner_write |
                                           std::filesystem::perms::owner_exec);
    EXPECT_EQ(testing_support::run_client({}), 0);
    // Read access has to come back before is_empty can list the folder.
    std::filesystem::permissions(logs, std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::is_empty(logs));
}

TEST(StartupLogSetupDeathTest, UnresolvableDataFolderEndsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TestHome home;
    // Both variables are cleared because HOME is the usual fallback when XDG_CONFIG_HOME is not
    // set.
    home.env.set("XDG_CONFIG_HOME", std::nullopt);
    home.env.set("HOME", std::nullopt);
    EXPECT_EXIT(testing_support::run_client({}), testing::ExitedWithCode(1),
                "Failed to setup app: error encountered during setup hook: ");
}

TEST(StartupLogSetupDeathTest, UncreatableLogsFolderEndsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TestHome home;
    // A regular file at the data folder's path means that no logs folder can be created beneath
    // it. Unlike a failed listing, this ends start-up with code 1.
    testing_support::write_file(home.data_dir(), "a file where the folder should be");
    EXPECT_EXIT(testing_support::run_client({}), testing::ExitedWithCode(1),
                "Failed to setup app: error encountered during setup hook: .*");
}

} // namespace
