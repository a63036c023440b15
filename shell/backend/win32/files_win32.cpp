#include "wide.h"

#include <algorithm>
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
    // A symbolic link's own attributes: GetFileAttributesExW does not follow it.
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

std::expected<void, std::string> create_private_folders(const std::filesystem::path& path) {
    // The profile's folders are already the user's own; new ones inherit that.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    return {};
}

bool delete_file(const std::filesystem::path& path) {
    return DeleteFileW(path.c_str()) != 0; // refuses folders
}

std::expected<std::vector<std::uint8_t>, ReadFileError>
read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; devices and pipes open but are
    // refused by their type before any read.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    using Kind = ReadFileError::Kind;
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return std::unexpected(
            ReadFileError{missing ? Kind::missing : Kind::unopened, win32::os_error(code)});
    }
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{h};
    if (GetFileType(h) != FILE_TYPE_DISK)
        return std::unexpected(ReadFileError{Kind::refused, "not a regular file"});
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size))
        return std::unexpected(ReadFileError{Kind::failed, win32::os_error(GetLastError())});
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return std::unexpected(ReadFileError{Kind::refused, too_large});
    // One byte past the size shows a file that grew beyond the cap meanwhile.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(h, data.data() + done, chunk, &got, nullptr))
            return std::unexpected(ReadFileError{Kind::failed, win32::os_error(GetLastError())});
        if (got == 0) break;
        done += got;
        if (done > max_bytes) return std::unexpected(ReadFileError{Kind::refused, too_large});
        if (done == data.size()) data.resize(std::min<std::uint64_t>(max_bytes + 1, done + 65536));
    }
    data.resize(done);
    return data;
}

std::string path_text(const std::filesystem::path& path) {
    return win32::narrow(path.native());
}

} // namespace shell
