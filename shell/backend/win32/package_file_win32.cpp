// The downloaded update package on Windows: opened unshared, so no other process can write,
// map or delete it while it is held, and deleted by the system when its handle closes (also when
// the process ends without unwinding, as after an installer start).
#include "handle.h"
#include "installer_launch.h"
#include "updater_plugin/package_file.h"
#include "wide.h"

#include <algorithm>
#include <shell/files.h>
#include <utility>
#include <vector>

namespace shell::updater {
namespace {

HANDLE native(const PackageFile& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

std::unexpected<std::string> last_error() {
    return std::unexpected(win32::os_error(GetLastError()));
}

} // namespace

PackageFile::~PackageFile() {
    if (handle != -1) CloseHandle(native(*this)); // deletes it
}

std::expected<PackageFile, std::string> create_package_file(const std::filesystem::path& folder) {
    if (auto made = create_private_folders(folder); !made) return std::unexpected(made.error());
    const std::wstring prefix = win32::widen(package_file_prefix);
    for (int attempt = 0;; ++attempt) {
        PackageFile file;
        file.path = folder / (prefix + random_name_part());
        HANDLE h =
            CreateFileW(file.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file.handle = reinterpret_cast<std::intptr_t>(h);
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 8) return last_error();
    }
}

std::expected<void, std::string> append_to_package(PackageFile& file,
                                                   std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(native(file), bytes.data(), chunk, &written, nullptr)) return last_error();
        bytes = bytes.subspan(written);
        file.size += written;
    }
    return {};
}

std::expected<std::size_t, std::string> read_package_at(const PackageFile& file, std::uint64_t at,
                                                        std::span<std::uint8_t> into) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    if (!ReadFile(native(file), into.data(), want, &n, &where)) return last_error();
    return n;
}

PackageView::~PackageView() {
    if (data) UnmapViewOfFile(data);
    if (mapping) CloseHandle(reinterpret_cast<HANDLE>(mapping));
}

std::expected<PackageView, std::string> map_package(const PackageFile& file) {
    PackageView view;
    if (file.size == 0) return view;
    HANDLE mapping = CreateFileMappingW(native(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return last_error();
    view.mapping = reinterpret_cast<std::intptr_t>(mapping);
    view.data = static_cast<const std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (!view.data) return last_error();
    view.size = file.size;
    return view;
}

void remove_stale_package_files(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::wstring prefix = win32::widen(package_file_prefix);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        // A running download holds its file unshared: deleting it fails.
        if (entry.path().filename().wstring().starts_with(prefix) && entry.is_regular_file(ec))
            DeleteFileW(entry.path().c_str());
}

} // namespace shell::updater
