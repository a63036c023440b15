/*
 * Provides POSIX file access for appending, modification times and path text. An AppendFile owns
 * its descriptor and closes it once, with -1 marking that it holds none.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <shell/files.h>
#include <shell/text.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before it is overwritten, or it would leak.
        if (handle >= 0) ::close(static_cast<int>(handle));
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

std::expected<AppendFile, std::string> open_append_file(const std::filesystem::path& path) {
    // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the descriptor
    // out of programs started later.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(std::string(std::strerror(errno)) + " (os error " +
                               std::to_string(errno) + ")");
    return AppendFile(fd);
}

bool append_to_file(AppendFile& file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked: with 60 of 100 written, the loop goes on with the
        // other 40.
        ssize_t n = ::write(static_cast<int>(file.handle), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::int64_t> file_modified_unix_seconds(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

} // namespace shell
