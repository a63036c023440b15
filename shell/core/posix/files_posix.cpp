#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <shell/files.h>
#include <shell/text.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

std::string os_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// mkdir's mode is cut by the umask, so the mode is set again; a umask can only take bits away.
int make_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    ::chmod(path.c_str(), 0700);
    return 0;
}

// Creates `path` and its missing parents; gives 0 or the errno. An existing folder counts.
int make_folders(const std::filesystem::path& path, bool tighten_existing) {
    int code = make_private_folder(path);
    if (code == ENOENT) {
        auto parent = path.parent_path();
        if (parent.empty() || parent == path) return code;
        if (int up = make_folders(parent, false); up != 0) return up;
        code = make_private_folder(path);
    }
    if (code != EEXIST) return code;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (tighten_existing && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::chmod(path.c_str(), 0700); // a folder that cannot be tightened is still usable
    return 0;
}

} // namespace

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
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
    // O_NONBLOCK: a FIFO in the file's place never holds up the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    if (fd < 0) return std::unexpected(os_error(errno));
    return AppendFile(fd);
}

bool append_to_file(AppendFile& file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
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
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::expected<void, std::string> create_private_folders(const std::filesystem::path& path) {
    if (path.empty()) return std::unexpected(os_error(ENOENT));
    if (int code = make_folders(path, true); code != 0) return std::unexpected(os_error(code));
    return {};
}

bool delete_file(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0; // unlink never removes a folder
}

std::expected<std::vector<std::uint8_t>, ReadFileError>
read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
    using Kind = ReadFileError::Kind;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        const bool missing = code == ENOENT || code == ENOTDIR;
        return std::unexpected(
            ReadFileError{missing ? Kind::missing : Kind::unopened, os_error(code)});
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(ReadFileError{Kind::failed, os_error(errno)});
    if (!S_ISREG(st.st_mode))
        return std::unexpected(ReadFileError{Kind::refused, "not a regular file"});
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return std::unexpected(ReadFileError{Kind::refused, too_large});
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        // The file may have grown since fstat: read on until the end, one byte past the cap.
        if (done == data.size()) {
            if (data.size() > max_bytes)
                return std::unexpected(ReadFileError{Kind::refused, too_large});
            data.resize(std::min<std::uint64_t>(max_bytes + 1, data.size() + 65536));
        }
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ReadFileError{Kind::failed, os_error(errno)});
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > max_bytes) return std::unexpected(ReadFileError{Kind::refused, too_large});
    data.resize(done);
    return data;
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

} // namespace shell
