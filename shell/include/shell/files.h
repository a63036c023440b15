#pragma once
// The few file operations whose system calls differ between platforms.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A file opened for appending (created when missing, not inherited by child processes); closed
// when it goes out of scope.
struct AppendFile {
    std::intptr_t handle = -1; // a descriptor, or a Windows file handle
    AppendFile() = default;
    explicit AppendFile(std::intptr_t h) : handle(h) {}
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    AppendFile(AppendFile&& other) noexcept : handle(other.handle) { other.handle = -1; }
    AppendFile& operator=(AppendFile&& other) noexcept;
    ~AppendFile();
};

// The error text is the system's message followed by " (os error N)". On POSIX a new file is
// private to the user (0600), whatever the umask.
std::expected<AppendFile, std::string> open_append_file(const std::filesystem::path& path);

// Writes every byte at the end of the file; false when they could not all be written.
bool append_to_file(AppendFile& file, std::string_view bytes);

// The entry's own last modification in whole seconds since the Unix epoch (a symlink's, not its
// target's); none when it cannot be read.
std::optional<std::int64_t> file_modified_unix_seconds(const std::filesystem::path& path);

// Creates the folder and its missing parents. On POSIX every folder made is private to the user
// (0700, whatever the umask), and an existing last folder of the user's is tightened to 0700;
// existing parents are left alone. Windows folders keep the profile's access rules. Errors are
// the system's message followed by " (os error N)".
std::expected<void, std::string> create_private_folders(const std::filesystem::path& path);

// Deletes a file; never a folder, empty or not. False when nothing was deleted.
bool delete_file(const std::filesystem::path& path);

struct ReadFileError {
    enum class Kind {
        missing,  // nothing at the path
        unopened, // there is something, but it could not be opened
        refused,  // not a regular file, or larger than the cap: left unread
        failed,   // opened, but reading it failed
    };
    Kind kind = Kind::unopened;
    std::string reason; // the system's text, "not a regular file" or "larger than N bytes"
};

// Reads a whole regular file of at most max_bytes. Devices, FIFOs, sockets and folders are
// refused without reading: the open never blocks on them.
std::expected<std::vector<std::uint8_t>, ReadFileError>
read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The path as UTF-8 text; what cannot be decoded becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace shell
