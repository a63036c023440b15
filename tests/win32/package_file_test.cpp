// The downloaded package file on Windows: nobody else can open or delete it while a download
// holds it, it reads back whole and mapped, and it is gone once let go.
#include "support.h"
#include "updater_plugin/package_file.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace win32_test;
namespace u = shell::updater;

namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t files_in(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

} // namespace

TEST(PackageFile, HeldUnsharedReadBackAndGoneWhenLetGo) {
    TempFolder dir(L"kv-package");
    const auto folder = dir.path / L"data";
    std::string body(3u << 20, 'x');
    body += "end";
    {
        auto file = u::create_package_file(folder);
        ASSERT_TRUE(file) << file.error();
        EXPECT_TRUE(file->path.filename().wstring().starts_with(L"korvel-update-package-"));
        ASSERT_TRUE(u::append_to_package(
            *file, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}));

        // Held: another opener and a start's sweep both fail to take it.
        HANDLE other = CreateFileW(file->path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
        u::remove_stale_package_files(folder);
        EXPECT_TRUE(std::filesystem::exists(file->path));

        std::string read;
        ASSERT_TRUE(u::read_package(*file, [&](std::span<const std::uint8_t> piece) {
            read.append(piece.begin(), piece.end());
        }));
        EXPECT_TRUE(read == body);
        auto view = u::map_package(*file);
        ASSERT_TRUE(view) << view.error();
        EXPECT_TRUE(std::string(view->bytes().begin(), view->bytes().end()) == body);
    }
    EXPECT_EQ(files_in(folder), 0u);

    // A file left by a run that ended mid-download goes at the next start.
    write_file(folder / L"korvel-update-package-left", "x");
    write_file(folder / L"korvel-update-cache.json", "{}");
    u::remove_stale_package_files(folder);
    EXPECT_EQ(files_in(folder), 1u);
}
