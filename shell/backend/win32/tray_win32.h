#pragma once
// The notification-area icon with its menu, and its balloon as the notification stand-in.
#include "backend.h"
#include "handle.h"

#include <memory>
#include <shell/context.h>
#include <string>
#include <string_view>
#include <windows.h>
// after windows.h
#include <shellapi.h>

namespace shell::win32 {

// An icon handle made from RGBA pixels (rows top to bottom); null when the pixels are unusable.
HICON icon_from_rgba(const WindowIcon& icon);

// A balloon shows its text as it stands (it reads no markup), within a fixed buffer of
// `capacity` characters with the terminating NUL: a NUL, which would end it early, becomes
// U+FFFD, and a text too long ends in an ellipsis after a whole character.
std::wstring balloon_text(std::wstring_view text, std::size_t capacity);

class TrayIcon {
  public:
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(detail::TraySpec spec);
    ~TrayIcon();

    std::expected<void, std::string> set_tooltip(const std::string& tooltip);
    std::expected<void, std::string> balloon(const std::string& title, const std::string& body);
    HWND hwnd() const { return window_.get(); }
    // Runs the menu at the cursor and reports the chosen item (also used by tests).
    void open_menu();
    // The menu as built: item i has the command id i + 1.
    HMENU menu() const { return menu_.get(); }

  private:
    explicit TrayIcon(detail::TraySpec spec) : spec_(std::move(spec)) {}
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    NOTIFYICONDATAW data(UINT flags) const;
    bool add();

    detail::TraySpec spec_;
    WindowHandle window_;
    MenuHandle menu_;
    IconHandle icon_;
    HICON shown_icon_ = nullptr; // icon_ or the system's application icon
    std::wstring tooltip_;
    UINT taskbar_created_ = 0;
};

} // namespace shell::win32
