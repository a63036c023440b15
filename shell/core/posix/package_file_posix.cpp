/*
 * Keeps a package being downloaded in a uniquely named, locked temporary file whose lifetime is
 * that of its PackageFile. Data is appended, then read back at offsets or through a read-only
 * mapping. The flock taken at creation is what remove_stale_package_files tests to tell a file in
 * use from one left by a process that ended without cleaning up.
 */
#include "posix/file_io.h"
#include "updater_plugin/package_file.h"

#include <cerrno>
#include <fcntl.h>
#include <shell/files.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace shell::updater {
PackageFile::~PackageFile() {
    // A negative handle marks an object that owns no file.
    if (handle < 0) return;
    // Removed while still locked, so a sweep at another start never sees it half gone.
    ::unlink(path.c_str());
    ::close(static_cast<int>(handle));
}

std::expected<PackageFile, std::string> create_package_file(const std::filesystem::path& folder) {
    if (auto made = create_private_folders(folder); !made) return std::unexpected(made.error());
    std::string name = (folder / (std::string(package_file_prefix) + "XXXXXX")).string();
    UniqueFd created = create_unique_file(name);
    if (created.fd < 0) return os_failure();
    PackageFile file;
    // From here the PackageFile owns the descriptor. Handle and path are both set before the lock
    // is tried, so a failed flock still removes the file through the destructor.
    file.handle = std::exchange(created.fd, -1);
    file.path = name;
    // Held until the file is removed: a sweep passes it by.
    if (::flock(static_cast<int>(file.handle), LOCK_EX | LOCK_NB) != 0) return os_failure();
    return file;
}

std::expected<void, std::string> append_to_package(PackageFile& file,
                                                   std::span<const std::uint8_t> bytes) {
    auto written = write_all(static_cast<int>(file.handle), bytes);
    // Grows only after a complete write. Bytes of a failed append are not counted, and map_package
    // maps just the counted ones.
    if (written) file.size += bytes.size();
    return written;
}

std::expected<std::size_t, std::string> read_package_at(const PackageFile& file, std::uint64_t at,
                                                        std::span<std::uint8_t> into) {
    for (;;) {
        // pread leaves the file offset alone, so reads can be mixed with appends. The result may
        // be shorter than `into`, and is 0 at the end of the file.
        const ssize_t n = ::pread(static_cast<int>(file.handle), into.data(), into.size(),
                                  static_cast<off_t>(at));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return os_failure();
    }
}

PackageView::~PackageView() {
    if (data && size) ::munmap(const_cast<std::uint8_t*>(data), static_cast<std::size_t>(size));
}

std::expected<PackageView, std::string> map_package(const PackageFile& file) {
    PackageView view;
    // mmap rejects a length of zero, so an empty package gives an empty view, which the destructor
    // then leaves alone.
    if (file.size == 0) return view;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(file.size), PROT_READ, MAP_PRIVATE,
                      static_cast<int>(file.handle), 0);
    if (at == MAP_FAILED) return os_failure();
    view.data = static_cast<const std::uint8_t*>(at);
    view.size = file.size;
    return view;
}

void remove_stale_package_files(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.path().filename().string().starts_with(package_file_prefix)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from hanging the sweep, and O_NOFOLLOW
        // makes a symlink fail to open.
        UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A download of a running instance holds its lock.
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    }
}

} // namespace shell::updater
