#pragma once
// Small file helpers for writing update files safely. All but os_error_text are POSIX only.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace shell::updater {

// "No such file or directory (os error 2)": the system's message and the error number.
std::string os_error_text(int error_number);

// A file descriptor closed when it goes out of scope.
struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int f = -1) : fd(f) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    // Closes now and reports a failed close, which can be the first sign of a lost write.
    std::expected<void, std::string> close();
};

// The system's last error (errno) as a failure.
std::unexpected<std::string> os_failure();

// Creates a new file from `name`, which ends in "XXXXXX": mkostemp makes it with O_EXCL and mode
// 0600 and writes the name it chose into `name`. No descriptor when it fails (see errno).
UniqueFd create_unique_file(std::string& name);

// Writes every byte, retrying short and interrupted writes.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

// Writes every byte, then flushes them to the disk.
std::expected<void, std::string> write_and_sync(int fd, std::span<const std::uint8_t> bytes);

} // namespace shell::updater
