// The single-instance socket's message format (header-only, no GTK needed) and the folder that
// holds the lock and the socket.
#include "../../shell/backend/gtk/handover_frame.h"
#include "posix/xdg.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

TEST(HandoverFrame, HeaderIsLittleEndianCodeThenLength) {
    auto frame = shell::gtk::encode_handover_frame(1543, "/home\0/bin/app\0--x"s);
    ASSERT_EQ(frame.size(), 8u + 18);
    EXPECT_EQ(frame.substr(0, 8), "\x07\x06\0\0\x12\0\0\0"s);
    std::array<unsigned char, 8> head{};
    std::copy_n(frame.begin(), 8, head.begin());
    auto header = shell::gtk::decode_handover_header(head);
    EXPECT_EQ(header.code, 1543u);
    EXPECT_EQ(header.length, 18u);

    head = {0x01, 0x02, 0x03, 0x04, 0xff, 0xff, 0xff, 0xff};
    header = shell::gtk::decode_handover_header(head);
    EXPECT_EQ(header.code, 0x04030201u);
    EXPECT_EQ(header.length, 0xffffffffu); // refused by the receiver's size limit
}

TEST(HandoverFrame, PayloadsReachTheHookInTheNulForm) {
    struct Case {
        std::uint32_t code;
        std::string payload;
        std::optional<std::string> delivered;
    } cases[] = {
        {1543, "dir\0a|b\0\0c"s, "dir\0a|b\0\0c"s}, // as sent: '|' and empty pieces kept
        {1542, "a|b|c\0ignored"s, "a\0b\0c"s},      // up to the first NUL, split at '|'
        {1542, "only"s, "only"s},
        {1544, "dir\0x"s, std::nullopt}, // other codes: nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::gtk::handover_payload(c.code, c.payload), c.delivered) << c.code;
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

// Another user's folder, a symlink or a folder others can enter is never where a launch hands
// over: they would receive every launch's arguments and could make it exit.
TEST(InstanceFolder, OnlyAPrivateFolderOfOursHoldsTheSocket) {
    testing_support::TempDir root;
    testing_support::ScopedEnv env;
    env.set("XDG_CACHE_HOME", (root.path / "cache").string());
    const auto fallback = root.path / "cache" / "org.example.app" / "run";
    Umask open_umask(0); // folders made here must still come out 0700

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make; // empty: left missing
        bool accepted;
        bool root_only = false;
    };
    const Case cases[] = {
        {"missing: made 0700", {}, true},
        {"ours, 0700", [](const auto& p) { ::mkdir(p.c_str(), 0700); }, true},
        {"ours, 0755", [](const auto& p) { ::mkdir(p.c_str(), 0755); }, false},
        {"ours, 0777", [](const auto& p) { ::mkdir(p.c_str(), 0777); }, false},
        {"a symlink to our private folder",
         [&](const auto& p) {
             ::mkdir((root.path / "real").c_str(), 0700);
             std::filesystem::create_directory_symlink(root.path / "real", p);
         },
         false},
        {"a file", [](const auto& p) { testing_support::write_file(p, "x"); }, false},
        {"another user's, 0700",
         [](const auto& p) {
             ::mkdir(p.c_str(), 0700);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.root_only && ::geteuid() != 0) continue; // only root can give a folder away
        const auto runtime = root.path / ("runtime-" + std::to_string(n++));
        if (c.make) c.make(runtime);
        env.set("XDG_RUNTIME_DIR", runtime.string());
        auto dir = shell::detail::instance_folder("org.example.app");
        ASSERT_TRUE(dir) << c.name << ": " << dir.error();
        EXPECT_EQ(*dir, c.accepted ? runtime : fallback) << c.name;
        EXPECT_EQ(mode_of(*dir), 0700u) << c.name;
    }
    EXPECT_EQ(mode_of(fallback.parent_path()), 0700u);

    // The fallback itself is held to the same rule; when it fails too, there is no folder.
    env.set("XDG_RUNTIME_DIR", (root.path / "runtime-2").string()); // the 0755 one
    ::chmod(fallback.c_str(), 0750);
    auto none = shell::detail::instance_folder("org.example.app");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("not mode 0700"), std::string::npos) << none.error();
    std::filesystem::remove(fallback);
    std::filesystem::create_directory_symlink(root.path / "real", fallback);
    none = shell::detail::instance_folder("org.example.app");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("a symlink"), std::string::npos) << none.error();
}

} // namespace
