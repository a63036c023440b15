#include "updater/file_io.h"
#include "updater/package_file.h"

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
namespace {

std::unexpected<std::string> os_failure() {
    return std::unexpected(os_error_text(errno));
}

constexpr std::size_t piece_size = std::size_t{1} << 20;

} // namespace

PackageFile::PackageFile(PackageFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)), path(std::move(other.path)),
      size(std::exchange(other.size, 0)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
    if (this != &other) {
        PackageFile gone(std::move(*this));
        handle = std::exchange(other.handle, -1);
        path = std::move(other.path);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

PackageFile::~PackageFile() {
    if (handle < 0) return;
    // Removed while still locked, so a sweep at another start never sees it half gone.
    ::unlink(path.c_str());
    ::close(static_cast<int>(handle));
}

std::expected<PackageFile, std::string> create_package_file(const std::filesystem::path& folder) {
    if (auto made = create_private_folders(folder); !made) return std::unexpected(made.error());
    std::string name = (folder / (std::string(package_file_prefix) + "XXXXXX")).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkostemp creates the file with O_EXCL and mode 0600.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return os_failure();
    PackageFile file;
    file.handle = fd;
    file.path = buffer.data();
    // Held until the file is removed: a sweep passes it by.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return os_failure();
    return file;
}

std::expected<void, std::string> append_to_package(PackageFile& file,
                                                   std::span<const std::uint8_t> bytes) {
    auto written = write_all(static_cast<int>(file.handle), bytes);
    if (written) file.size += bytes.size();
    return written;
}

std::expected<void, std::string>
read_package(const PackageFile& file,
             const std::function<void(std::span<const std::uint8_t>)>& piece) {
    std::vector<std::uint8_t> buffer(piece_size);
    std::uint64_t at = 0;
    while (at < file.size) {
        const ssize_t n = ::pread(static_cast<int>(file.handle), buffer.data(), buffer.size(),
                                  static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (n == 0) return std::unexpected(std::string("the update package file was cut short"));
        piece({buffer.data(), static_cast<std::size_t>(n)});
        at += static_cast<std::uint64_t>(n);
    }
    return {};
}

PackageView::PackageView(PackageView&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      mapping(std::exchange(other.mapping, 0)) {}

PackageView::~PackageView() {
    if (data && size) ::munmap(const_cast<std::uint8_t*>(data), static_cast<std::size_t>(size));
}

std::expected<PackageView, std::string> map_package(const PackageFile& file) {
    PackageView view;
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
        UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A download of a running instance holds its lock.
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    }
}

} // namespace shell::updater
