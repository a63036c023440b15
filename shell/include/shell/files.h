#pragma once
// The few file operations whose system calls differ between platforms.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The error text is the system's message followed by " (os error N)".
std::expected<AppendFile, std::string> open_append_file(const std::filesystem::path& path);

// Writes every byte at the end of the file; false when they could not all be written.
bool append_to_file(AppendFile& file, std::string_view bytes);

// The last modification in whole seconds since the Unix epoch; none when it cannot be read.
std::optional<std::int64_t> file_modified_unix_seconds(const std::filesystem::path& path);

// The path as UTF-8 text; what cannot be decoded becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace shell
