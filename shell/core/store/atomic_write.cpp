// Whole-file replacement that a crash or a full disk cannot leave half written.
#include "store/store_file.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <shell/files.h>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace shell::detail {
namespace {

namespace fs = std::filesystem;

// The code is a GetLastError value on Windows and an errno value elsewhere.
std::string system_text(int code) {
    return std::system_category().message(code);
}

// Hidden, and unique within the folder together with O_EXCL / CREATE_NEW:
// ".<file name>.<process id>.<counter>.tmp".
fs::path temp_name(const fs::path& path, unsigned long pid) {
    static std::atomic<unsigned> counter{0};
    // For "settings.json", process 42 and counter 0 this gives ".settings.json.42.0.tmp". Staying
    // in the target's folder keeps the later rename within one file system.
    return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(pid) + "." +
                                 std::to_string(counter++) + ".tmp");
}

bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 20 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in `name` when it is one of temp_name's names for `file`.
std::optional<unsigned long> temp_name_pid(std::string_view name, std::string_view file) {
    const std::string prefix = "." + std::string(file) + ".";
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
    name = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || !all_digits(name.substr(0, dot)) ||
        !all_digits(name.substr(dot + 1)))
        return std::nullopt;
    unsigned long pid = 0;
    auto digits = name.substr(0, dot);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc())
        return std::nullopt;
    return pid;
}

// Removes the temporary file unless it was renamed into place.
struct TempFile {
    fs::path path;
    bool keep = false;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        std::error_code ignored;
        // An empty path means that no temporary file was created, so there is nothing to remove.
        if (!keep && !path.empty()) fs::remove(path, ignored);
    }
};

#ifdef _WIN32

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Another running process may be saving through its temporary file right now.
bool other_process_running(unsigned long pid) {
    if (pid == GetCurrentProcessId()) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

std::expected<void, std::string> replace_file(const fs::path& path, const std::string& text) {
    TempFile temp;
    // Declared before the handle so that it is destroyed after it: the file is opened without
    // sharing and could not be deleted while still open.
    Handle file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = temp_name(path, GetCurrentProcessId());
        file.h = CreateFileW(temp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name clash is worth another try, with the next counter value; any other error
        // ends the loop.
        if (file.h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file.h == INVALID_HANDLE_VALUE) {
        // Read first, before another call can overwrite the last error.
        const int code = static_cast<int>(GetLastError());
        temp.path.clear(); // not ours
        return std::unexpected(system_text(code));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // WriteFile takes a 32-bit count, so a chunk is at most 1 GiB: 2.5 GiB goes out as 1, 1
        // and 0.5.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.h, text.data() + done, chunk, &written, nullptr))
            return std::unexpected(system_text(static_cast<int>(GetLastError())));
        done += written;
    }
    // The contents must reach the disk before the rename, or a crash could leave the target name
    // on missing data.
    if (!FlushFileBuffers(file.h))
        return std::unexpected(system_text(static_cast<int>(GetLastError())));
    // The unshared handle would block the move, so it is closed here and reset to keep the
    // destructor from closing it twice.
    CloseHandle(file.h);
    file.h = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(temp.path.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::unexpected(system_text(static_cast<int>(GetLastError())));
    // The temporary name is gone after the move; from here on there is nothing to clean up.
    temp.keep = true;
    return {};
}

#else

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership: the destructor then sees -1 and closes nothing.
    int release() { return std::exchange(fd, -1); }
};

// Called in the return expression, so errno is read before the destructors close and remove files,
// which may change it.
std::expected<void, std::string> errno_error() {
    return std::unexpected(system_text(errno));
}

// Another running process may be saving through its temporary file right now. This process
// opens each store once, before it saves it, so its own id marks a file of an earlier process.
bool other_process_running(unsigned long pid) {
    if (pid == static_cast<unsigned long>(::getpid()) || pid > 0x7fffffffUL) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::expected<void, std::string> replace_file(const fs::path& path, const std::string& text) {
    TempFile temp;
    Fd file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = temp_name(path, static_cast<unsigned long>(::getpid()));
        file.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file.fd >= 0 || errno != EEXIST) break;
    }
    if (file.fd < 0) {
        const int code = errno;
        temp.path.clear(); // not ours
        return std::unexpected(system_text(code));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_error();
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) return errno_error();
    if (::close(file.release()) != 0) return errno_error();
    if (::rename(temp.path.c_str(), path.c_str()) != 0) return errno_error();
    temp.keep = true;
    // Make the rename itself durable. The text is already in place, so a folder that cannot be
    // synced (some file systems refuse) is not reported.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

#endif

} // namespace

std::expected<void, std::string> write_store_file(const std::filesystem::path& path,
                                                  const std::string& text) {
    if (path.has_parent_path())
        if (auto made = create_private_folders(path.parent_path()); !made)
            return std::unexpected(made.error());
    return replace_file(path, text);
}

void remove_stale_temporaries(const std::filesystem::path& path) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string file = path.filename().string();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::optional<unsigned long> pid;
        try { // a name the narrow text cannot hold (Windows) is not one of ours
            pid = temp_name_pid(it->path().filename().string(), file);
        } catch (const std::exception&) {
        }
        if (!pid || other_process_running(*pid)) continue;
        // Only what a save makes: a regular file, never a folder or a link of that name.
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::regular)
            (void)delete_file(it->path());
    }
}

} // namespace shell::detail
