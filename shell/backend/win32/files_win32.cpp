/*
 * Appends bytes to a file through a Win32 handle, and reads a file's modification time and its
 * path as text. open_append_file hands the handle to an AppendFile, which keeps it as an integer
 * with -1 for none. append_to_file only borrows it; the destructor or a move assignment closes it.
 */
#include "wide.h"

#include <shell/files.h>
#include <windows.h>

namespace shell {

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::expected<AppendFile, std::string> open_append_file(const std::filesystem::path& path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end. The handle is not
    // inheritable (no security attributes).
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(win32::os_error(GetLastError()));
    return AppendFile(reinterpret_cast<std::intptr_t>(h));
}

// Empty input returns true without touching the file. After a failure the chunks already written
// stay in the file, so false does not mean that nothing was added.
bool append_to_file(AppendFile& file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a 32-bit count, so 0x50000000 bytes go out as 0x40000000 and then
        // 0x10000000.
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(file.handle), p, chunk, &written, nullptr) ||
            written == 0)
            return false;
        p += written;
        left -= written;
    }
    return true;
}

std::optional<std::int64_t> file_modified_unix_seconds(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    // 100-ns ticks since 1601-01-01; the Unix epoch is 11644473600 s later. Floor division keeps
    // times before the epoch negative.
    std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
    // 116444736000000000 ticks give 11644473600 s here and so 0 below; one second less gives -1.
    std::int64_t secs = ticks / 10000000;
    return secs - 11644473600LL;
}

std::string path_text(const std::filesystem::path& path) {
    return win32::narrow(path.native());
}

} // namespace shell
