// The Windows version as the kernel reports it (GetVersionExW answers what the manifest
// declares instead) and the user's default locale.
#include "plugins/os_facts.h"
#include "wide.h"

#include <windows.h>

namespace shell::detail {

std::string os_version() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get || get(&info) != 0) return "unknown";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

std::optional<std::string> os_locale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH]{};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 1) return std::nullopt;
    // "de-DE_phoneb": a sort order after the underscore, which BCP-47 has no place for.
    std::string text = win32::narrow(name);
    return bcp47_locale(std::string_view(text).substr(0, text.find('_')));
}

} // namespace shell::detail
