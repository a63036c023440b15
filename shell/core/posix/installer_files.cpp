/*
 * Turns a downloaded update package into an installer on disk inside a fresh private folder.
 * create_updater_folder makes that folder, and its result is meant to be passed to
 * write_installer, which looks at the package bytes to choose between writing them as one file and
 * unpacking them as a zip. Both routes write through write_new_file, which refuses to replace
 * anything. Failures of system calls come back as error text.
 */
#include "posix/installer_files.h"

#ifndef _WIN32

#include "posix/file_io.h"
#include "updater_plugin/installer_zip.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace shell::updater {
namespace {

// The version comes from the update server; it must not be able to name another folder.
bool plain_name_part(std::string_view s) {
    // The length 3 is spelled out because the set ends in a NUL, where a plain C string would
    // stop. A NUL inside a name would cut the path short once it goes through c_str().
    return s.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<void, std::string> check_name_parts(std::string_view package_name,
                                                  std::string_view version) {
    if (plain_name_part(package_name) && plain_name_part(version)) return {};
    return std::unexpected(std::string("invalid name for an update file"));
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
    // O_EXCL makes an existing name, even a dangling symlink, an error. That is also why the
    // unlink below can only hit a file this call created.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.fd < 0) return std::unexpected(os_error_text(errno));
    auto ok = write_and_sync(file.fd, bytes);
    // Closing is checked too, since some file systems report a delayed write error only there. A
    // failed write, sync or close all lead to the unlink, so no partial installer is left to be
    // started.
    if (ok) ok = file.close();
    if (!ok) {
        (void)file.close();
        ::unlink(path.c_str());
    }
    return ok;
}

} // namespace

std::expected<std::filesystem::path, std::string>
create_updater_folder(const std::filesystem::path& temp_root, std::string_view package_name,
                      std::string_view version) {
    if (auto ok = check_name_parts(package_name, version); !ok) return std::unexpected(ok.error());
    // mkdtemp picks the random part, creates the folder with mode 0700 and never reuses one.
    std::string name =
        (temp_root / (updater_folder_prefix(package_name, version) + "XXXXXX")).string();
    // mkdtemp replaces the six trailing X characters in place, so it needs a writable,
    // NUL-terminated copy, and the X's must stay last in the name.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return std::unexpected(os_error_text(errno));
    return std::filesystem::path(buffer.data());
}

std::expected<PreparedInstaller, std::string> write_installer(const std::filesystem::path& folder,
                                                              std::span<const std::uint8_t> package,
                                                              std::string_view package_name,
                                                              std::string_view version) {
    auto kind = package_kind(package);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != PackageKind::zip) {
        // Checked here as well as in create_updater_folder, because the two strings are used again
        // to build the file name.
        if (auto ok = check_name_parts(package_name, version); !ok)
            return std::unexpected(ok.error());
        // Whatever is neither a zip nor an MSI is treated as an NSIS executable.
        const auto installer = *kind == PackageKind::msi ? InstallerKind::msi : InstallerKind::nsis;
        PreparedInstaller out{folder / installer_file_name(package_name, version, installer),
                              installer};
        if (auto ok = write_new_file(out.path, package); !ok) return std::unexpected(ok.error());
        return out;
    }

    // Every entry, so that an installer finds the files it brings beside it. The folder is
    // fresh and the process's own, and nothing in it is a link.
    ZipSink sink;
    sink.make_folder = [&](const std::string& name) -> std::expected<void, std::string> {
        // A folder that already exists is reported as an error (EEXIST), not accepted.
        if (::mkdir((folder / name).c_str(), 0700) != 0)
            return std::unexpected(os_error_text(errno));
        return {};
    };
    sink.write_file = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
        return write_new_file(folder / name, bytes);
    };
    // ::remove deletes files and empty folders alike; its result is ignored, so cleaning up is
    // best effort.
    sink.remove = [&](const std::string& name) { ::remove((folder / name).c_str()); };
    auto unpacked = unpack_zip(package, sink);
    if (!unpacked) return std::unexpected(unpacked.error());
    return PreparedInstaller{folder / unpacked->installer, unpacked->kind};
}

} // namespace shell::updater

#endif // _WIN32
