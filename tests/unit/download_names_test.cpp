// Download file names and the download folder: what a server, a page or user-dirs.dirs gives,
// reduced to a name and a folder that are safe to write.
#include "command_groups/base_dirs.h"
#include "support/test_app.h"
#include "text/download_names.h"

#include <gtest/gtest.h>

using namespace shell::detail;

namespace {

TEST(DownloadNames, SuggestionsBecomePlainNames) {
    const std::string long_stem(300, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../../.profile", "profile"},
        {"..\\..\\evil.desktop", "evil.desktop"},
        {"/etc/passwd", "passwd"},
        {"folder/", "download"},
        {"..", "download"},
        {"", "download"},
        {" . .hidden  ", "hidden"},
        {"a..b.txt", "a..b.txt"},
        {"line\nbreak\t.txt", "line_break_.txt"},
        {"bell\x07\x7f.txt", "bell__.txt"},
        {"c1\xc2\x85.txt", "c1_.txt"},                     // U+0085
        {"invoice\xe2\x80\xaetxt.exe", "invoice_txt.exe"}, // U+202E reads backwards
        {"isolate\xe2\x81\xa6x", "isolate_x"},             // U+2066
        {"bad\xff\xfe.txt", "bad__.txt"},                  // not UTF-8
        {"caf\xc3\xa9 \xf0\x9f\x98\x80.txt", "caf\xc3\xa9 \xf0\x9f\x98\x80.txt"},
        {long_stem + ".pdf", std::string(196, 'a') + ".pdf"}, // 200 bytes, extension kept
        {long_stem + "." + std::string(40, 'x'), std::string(200, 'a')},
        {std::string(199, 'a') + "\xc3\xa9\xc3\xa9",
         std::string(199, 'a')}, // never half a character
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(safe_download_name(in), out) << testing::PrintToString(in);
}

TEST(DownloadNames, CopiesAreNumberedBeforeTheExtension) {
    EXPECT_EQ(numbered_download_name("notes.txt", 1), "notes (1).txt");
    EXPECT_EQ(numbered_download_name("archive.tar.gz", 12), "archive.tar (12).gz");
    EXPECT_EQ(numbered_download_name("README", 2), "README (2)");
    EXPECT_EQ(numbered_download_name("a.", 3), "a (3).");
}

TEST(DownloadFolder, FromTheUserFoldersButNeverHome) {
    testing_support::TestHome home;
    const auto root = home.dir.path;
    home.env.set("HOME", root.string());
    home.env.set("XDG_DOWNLOAD_DIR", std::nullopt);
    struct Case {
        const char* user_dirs; // none: no user-dirs.dirs
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {nullptr, root / "Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", root / "Fetched"},
        {"XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n", "/srv/downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", root / "Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", root / "Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/.\"\n", root / "Downloads"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", root / "Downloads"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(home.config() / "user-dirs.dirs");
        if (c.user_dirs) testing_support::write_file(home.config() / "user-dirs.dirs", c.user_dirs);
        auto folder = download_folder();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, c.folder) << (c.user_dirs ? c.user_dirs : "no user-dirs.dirs");
    }
    home.env.set("XDG_DOWNLOAD_DIR", root.string()); // the environment names home as well
    EXPECT_EQ(download_folder().value_or(""), root / "Downloads");
    home.env.set("XDG_DOWNLOAD_DIR", "/srv/other");
    EXPECT_EQ(download_folder().value_or(""), "/srv/other");
}

} // namespace
