#include "updater_plugin/appimage_install.h"

#ifndef _WIN32

#include "posix/file_io.h"
#include "updater_plugin/package_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <shell/env.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace shell::updater {
namespace {

// Makes the rename itself survive a crash; the new program is in place either way.
void sync_folder(const std::filesystem::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() && p != path.end();
}

bool is_elf(const PackageFile& package) {
    static constexpr std::array<std::uint8_t, 4> elf{0x7F, 'E', 'L', 'F'};
    std::array<std::uint8_t, 4> first{};
    return package.size >= elf.size() &&
           ::pread(static_cast<int>(package.handle), first.data(), first.size(), 0) ==
               static_cast<ssize_t>(first.size()) &&
           first == elf;
}

} // namespace

std::optional<std::filesystem::path> running_appimage() {
    auto image = env_text("APPIMAGE");
    auto appdir = env_text("APPDIR");
    if (!image || !appdir || image->empty() || appdir->empty() || image->front() != '/')
        return std::nullopt;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto folder = std::filesystem::weakly_canonical(*appdir, ec);
    if (ec || folder.empty()) return std::nullopt;
    if (!inside(exe.lexically_normal(), folder.lexically_normal())) return std::nullopt;
    return std::filesystem::path(*image);
}

std::expected<void, std::string> install_appimage(const PackageFile& package,
                                                  const std::filesystem::path& target) {
    if (!is_elf(package)) return std::unexpected(std::string("invalid updater binary format"));

    // In the target's own folder, so the rename stays on one file system and is atomic.
    const auto folder = target.has_parent_path() ? target.parent_path() : ".";
    auto temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    UniqueFd file = create_unique_file(temp);
    if (file.fd < 0) return os_failure();

    std::expected<void, std::string> ok;
    auto read = read_package(package, [&](std::span<const std::uint8_t> piece) {
        if (ok) ok = write_all(file.fd, piece);
    });
    if (!read) ok = std::unexpected(read.error());
    if (ok && ::fsync(file.fd) != 0) ok = os_failure();
    if (ok && ::fchmod(file.fd, 0755) != 0) ok = os_failure();
    if (ok) ok = file.close();
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = os_failure();
    if (!ok) {
        (void)file.close();
        ::unlink(temp.c_str());
        return ok;
    }
    sync_folder(folder);
    return {};
}

} // namespace shell::updater

#endif // _WIN32
