#include "posix/file_io.h"

#include <cerrno>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>
#endif

namespace shell::updater {

std::string os_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

#ifndef _WIN32

std::unexpected<std::string> os_failure() {
    return std::unexpected(os_error_text(errno));
}

UniqueFd create_unique_file(std::string& name) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    UniqueFd file(::mkostemp(buffer.data(), O_CLOEXEC));
    if (file.fd >= 0) name = buffer.data();
    return file;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        (void)close();
        fd = o.fd;
        o.fd = -1;
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    (void)close();
}

std::expected<void, std::string> UniqueFd::close() {
    if (fd < 0) return {};
    const int rc = ::close(fd);
    fd = -1;
    if (rc != 0 && errno != EINTR) return os_failure();
    return {};
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> write_and_sync(int fd, std::span<const std::uint8_t> bytes) {
    if (auto ok = write_all(fd, bytes); !ok) return ok;
    if (::fsync(fd) != 0) return os_failure();
    return {};
}

#endif // _WIN32

} // namespace shell::updater
