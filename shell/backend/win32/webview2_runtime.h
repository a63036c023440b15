#pragma once
// Whether the WebView2 Runtime can be used here, and the dialog shown when it cannot.
#include <functional>
#include <optional>
#include <string>
#include <windows.h>

namespace shell::win32 {

struct WebView2Presence {
    std::optional<std::string> runtime_version; // the Evergreen runtime's "pv", when installed
    bool loader = false; // WebView2Loader.dll loads and exports the environment factory
};

WebView2Presence find_webview2();

// The task dialog's content, hyperlink markup included.
std::wstring webview2_missing_text();

// Shows the "Error" dialog and returns when it is closed. `on_timer` (tests) is called with the
// dialog's window about every 200 ms while it is open.
void show_webview2_missing_dialog(const std::function<void(HWND dialog)>& on_timer = {});

} // namespace shell::win32
