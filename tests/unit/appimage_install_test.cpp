/*
 * Installs made-up packages over a throwaway target and checks the bytes, the mode and the number
 * of files left beside it, then checks when the running program counts as an AppImage. Each
 * install starts from package_of, which writes the bytes into a package file and hands it over,
 * while the fixture supplies a fresh folder holding one old program. The failure cases share that
 * target, so reading it back at the end shows that none of them changed it.
 */
#include "support/test_app.h"
#include "updater_plugin/appimage_install.h"
#include "updater_plugin/package_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using shell::updater::install_appimage;
using shell::updater::running_appimage;

namespace {

// A downloaded package holding these bytes, in a folder of its own.
shell::updater::PackageFile package_of(std::string_view s) {
    // Static, so the folder outlives the package files handed out from it; a local one would end
    // with this call, before the install reads the bytes.
    static testing_support::TempDir downloads;
    auto file = shell::updater::create_package_file(downloads.path);
    EXPECT_TRUE(file);
    EXPECT_TRUE(shell::updater::append_to_package(
        *file, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}));
    return std::move(*file);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class AppImageInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/appimage-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        target_ = dir_ / "Korvel_Chat.AppImage";
        std::ofstream(target_) << "old program";
        // Mode 0700 differs from the 0755 expected after an install, so the mode check cannot pass
        // on permissions kept from the old file.
        fs::permissions(target_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Counts direct children without descending, so a temporary file left beside the target shows
    // up as one too many.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_, target_;
};

TEST_F(AppImageInstall, ReplacesTargetWithExecutableFile) {
    // Larger than one piece of the copy.
    const std::string program = "\x7F"
                                "ELF new program" +
                                std::string(3u << 20, 'p') + "end";
    ASSERT_TRUE(install_appimage(package_of(program), target_));
    EXPECT_TRUE(read_file(target_) == program);
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(entries(), 1u);

    const auto fresh = dir_ / "new.AppImage";
    ASSERT_TRUE(install_appimage(package_of(program), fresh));
    EXPECT_TRUE(read_file(fresh) == program);
}

TEST_F(AppImageInstall, FailuresLeaveTargetAndFolderUnchanged) {
    EXPECT_EQ(install_appimage(package_of("MZ not an AppImage"), target_).error(),
              "invalid updater binary format");
    // Three bytes, one short of the ELF magic. The literal is split because E is a hex digit and
    // would otherwise be read as part of the escape.
    EXPECT_EQ(install_appimage(package_of("\x7F"
                                          "EL"),
                               target_)
                  .error(),
              "invalid updater binary format");
    EXPECT_EQ(install_appimage(package_of("\x7F"
                                          "ELF"),
                               dir_ / "missing" / "x.AppImage")
                  .error(),
              "No such file or directory (os error 2)");

    // The rename cannot replace a folder: the written file must be removed again.
    fs::create_directory(dir_ / "busy");
    std::ofstream(dir_ / "busy" / "inside") << "x";
    EXPECT_EQ(install_appimage(package_of("\x7F"
                                          "ELF"),
                               dir_ / "busy")
                  .error(),
              "Is a directory (os error 21)");

    EXPECT_EQ(read_file(target_), "old program");
    // The target and busy; the file inside busy is not counted.
    EXPECT_EQ(entries(), 2u);
}

TEST(RunningAppImage, OnlyWhenTheProgramLiesInsideAppDir) {
    testing_support::ScopedEnv env;
    const auto exe = fs::read_symlink("/proc/self/exe");
    const std::string image = "/home/u/Apps/Korvel_Chat.AppImage";
    struct Row {
        const char* what;
        std::optional<std::string> appimage, appdir;
        bool accepted;
    };
    // Acceptance needs an absolute APPIMAGE and an APPDIR that is a folder above the program: with
    // the program at /b/t/prog, /b/t and /b/t/ pass, while /b/tx and /b/t/prog do not.
    const Row rows[] = {
        {"mounted image", image, exe.parent_path().string(), true},
        {"image folder given with a trailing slash", image, exe.parent_path().string() + "/", true},
        {"APPIMAGE inherited, no APPDIR", image, std::nullopt, false},
        {"APPDIR of another image", image, "/tmp/.mount_other", false},
        {"APPDIR is the program itself", image, exe.string(), false},
        {"a sibling folder sharing a prefix", image, exe.parent_path().string() + "x", false},
        {"relative APPIMAGE", "Korvel_Chat.AppImage", exe.parent_path().string(), false},
        {"no APPIMAGE", std::nullopt, exe.parent_path().string(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        env.set("APPIMAGE", row.appimage);
        env.set("APPDIR", row.appdir);
        auto found = running_appimage();
        EXPECT_EQ(found.has_value(), row.accepted);
        if (found) {
            EXPECT_EQ(*found, image);
        }
    }
}

} // namespace
