/*
 * Finds out whether the WebView2 runtime and its loader library are available, and tells the user
 * where to get the runtime if it is not. find_webview2 looks up the version in the registry and
 * probes the loader separately, so one can be found without the other.
 * show_webview2_missing_dialog shows a task dialog with a clickable link and falls back to a plain
 * message box when that dialog cannot be shown.
 */
#include "webview2_runtime.h"

#include "handle.h"
#include "wide.h"

#include <commctrl.h>
#include <shellapi.h>

namespace shell::win32 {
namespace {

// The Evergreen runtime's client key; its "pv" value is the installed version.
const wchar_t kRuntimeClient[] =
    L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t kDownloadPage[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section";

// KEY_WOW64_64KEY selects the 64-bit registry view whatever the program's own bitness, so the
// 32-bit branch has to be named in the path. A missing key, a value of another type and an
// unusable version all give an empty result.
std::optional<std::string> runtime_version(HKEY root, const std::wstring& key) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &raw) != ERROR_SUCCESS)
        return std::nullopt;
    KeyHandle k(raw);
    wchar_t buffer[64] = {};
    // Stored strings need not end in a null, so one character of the zeroed buffer is held back:
    // the call may fill 63 characters, and the 64th still ends the text. A longer value fails the
    // call and counts as not installed.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(k.get(), L"pv", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    std::string v = narrow(buffer);
    // An uninstalled runtime can leave the key behind with an empty or zero version.
    if (v.empty() || v == "0.0.0.0") return std::nullopt;
    return v;
}

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Carries a pointer through the dialog's LONG_PTR callback data. It can live on the stack because
// the dialog is modal and ends before the calling function returns.
struct DialogState {
    const std::function<void(HWND)>* on_timer;
};

HRESULT CALLBACK dialog_callback(HWND hwnd, UINT notification, WPARAM, LPARAM lp, LONG_PTR data) {
    auto* state = reinterpret_cast<DialogState*>(data);
    if (notification == TDN_HYPERLINK_CLICKED)
        ShellExecuteW(hwnd, L"open", reinterpret_cast<const wchar_t*>(lp), nullptr, nullptr,
                      SW_SHOWNORMAL);
    // Ticks come about every 200 ms while the dialog is open. Both the pointer and the function
    // are tested, since calling an empty std::function throws. The callback gets the dialog's
    // window so that it can act on it.
    if (notification == TDN_TIMER && state->on_timer && *state->on_timer) (*state->on_timer)(hwnd);
    return S_OK;
}

} // namespace

// The first location with a usable version wins: the machine's 32-bit branch, then its 64-bit
// branch, then the current user's.
WebView2Presence find_webview2() {
    WebView2Presence p;
    p.runtime_version = runtime_version(HKEY_LOCAL_MACHINE,
                                        std::wstring(L"SOFTWARE\\WOW6432Node") + kRuntimeClient);
    if (!p.runtime_version)
        p.runtime_version =
            runtime_version(HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE") + kRuntimeClient);
    if (!p.runtime_version) // a per-user install
        p.runtime_version =
            runtime_version(HKEY_CURRENT_USER, std::wstring(L"Software") + kRuntimeClient);
    if (HMODULE loader = LoadLibraryW(L"WebView2Loader.dll")) {
        // Loading the library is not enough; it must also export the function that creates the
        // environment. It is freed at once because this is only a probe.
        p.loader = GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions") != nullptr;
        FreeLibrary(loader);
    }
    return p;
}

// The address appears twice, as the link's target and as its visible text. The markup works only
// in a dialog with TDF_ENABLE_HYPERLINKS, so the message box uses separate wording without it.
std::wstring webview2_missing_text() {
    return std::wstring(L"Could not find the WebView2 Runtime. Make sure it is installed or "
                        L"download it from <A HREF=\"") +
           kDownloadPage + L"\">" + kDownloadPage +
           L"</A>\n\nYou may have it installed on another user account, but it is not "
           L"available for this one.";
}

void show_webview2_missing_dialog(const std::function<void(HWND)>& on_timer) {
    std::wstring text = webview2_missing_text();
    DialogState state{&on_timer};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_CALLBACK_TIMER;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = dialog_callback;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
    // TaskDialogIndirect exists only in version 6 of the common controls, which the
    // application manifest selects; looked up at run time so that a missing export cannot
    // stop the program from loading.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    auto fn = comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                           reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                     : nullptr;
    // Covers a missing library, a missing export and a dialog that fails to open. on_timer is not
    // called while the message box is up.
    if (!fn || FAILED(fn(&config, nullptr, nullptr, nullptr))) {
        std::wstring plain = L"Could not find the WebView2 Runtime. Download it from ";
        plain += kDownloadPage;
        plain += L"\n\nYou may have it installed on another user account, but it is not "
                 L"available for this one.";
        MessageBoxW(nullptr, plain.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
    // The library is released only after the dialog has closed, because fn points into its code.
    if (comctl) FreeLibrary(comctl);
}

} // namespace shell::win32
