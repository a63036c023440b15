// Known folders and the system's default handler.
#include "autostart/registry.h"
#include "known_folder.h"
#include "wide.h"
#include "win32_backend.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace shell::win32 {

// The shell allocates the path, so it is copied into out before CoTaskMemFree releases it. The
// failure branch frees it too if it was set.
std::expected<std::filesystem::path, std::string> known_folder(const GUID& id) {
    wchar_t* path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    if (FAILED(hr)) {
        if (path) CoTaskMemFree(path);
        return std::unexpected(os_error(static_cast<unsigned long>(hr)));
    }
    std::filesystem::path out(path);
    CoTaskMemFree(path);
    return out;
}

// Takes the folder from the executable's own path, so it does not depend on the working folder.
std::expected<std::filesystem::path, std::string> program_folder() {
    auto exe = detail::windows_executable_path();
    if (!exe) return std::unexpected(exe.error());
    return std::filesystem::path(widen(*exe)).parent_path();
}

std::expected<std::filesystem::path, std::string>
Win32Backend::folder(detail::FolderKind kind) const {
    switch (kind) {
    case detail::FolderKind::config:
        return known_folder(FOLDERID_RoamingAppData);
    case detail::FolderKind::data:
    case detail::FolderKind::cache: // the web view keeps its caches in its data folder
        return known_folder(FOLDERID_LocalAppData);
    case detail::FolderKind::runtime: {
        wchar_t buffer[MAX_PATH + 2];
        // On success n leaves out the terminator and is at most MAX_PATH + 1, or 261, which with
        // the null fills the 262 characters. A larger n would be the size needed, with nothing
        // usable in the buffer.
        DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
        if (n == 0 || n > MAX_PATH + 1) return std::unexpected(os_error(GetLastError()));
        return std::filesystem::path(std::wstring(buffer, n));
    }
    }
    // Reached only for a value that matches none of the cases above.
    return std::unexpected(std::string("unknown folder"));
}

std::expected<void, std::string>
Win32Backend::open_with_system_handler_impl(std::string_view target) {
    std::wstring file = widen(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC; // the call may return before a slow handler has started
    info.lpVerb = nullptr;         // the default verb
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return std::unexpected(os_error(GetLastError()));
    return {};
}

} // namespace shell::win32
