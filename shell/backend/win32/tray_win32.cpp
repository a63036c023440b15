#include "tray_win32.h"

#include "wide.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <shellapi.h>

namespace shell::win32 {
namespace {

const wchar_t kClassName[] = L"KorvelChatTrayWindow";
// Numbers from WM_APP upwards are left to applications, so this one cannot collide with a system
// message.
constexpr UINT kCallback = WM_APP + 1;
// The shell identifies an icon by window and id together, so adding, changing and deleting must
// all use this value.
constexpr UINT kIconId = 1;

// N counts the terminator, so at most N - 1 characters are copied. A 200-character tooltip in the
// 128-character szTip field is cut to 127.
template <std::size_t N> void copy_text(wchar_t (&dest)[N], const std::wstring& text) {
    std::size_t n = std::min(text.size(), N - 1);
    std::wmemcpy(dest, text.data(), n);
    dest[n] = L'\0';
}

} // namespace

std::wstring balloon_text(std::wstring_view text, std::size_t capacity) {
    if (capacity < 2) return {};
    std::wstring out(text);
    std::replace(out.begin(), out.end(), L'\0', L'\uFFFD');
    if (out.size() < capacity) return out;
    std::size_t keep = capacity - 2; // the ellipsis and the NUL
    if (keep > 0 && out[keep - 1] >= 0xD800 && out[keep - 1] <= 0xDBFF) --keep;
    out.resize(keep);
    return out + L'\u2026';
}

// The caller owns the returned icon. The pixel count must match exactly, 16 * 16 * 4 = 1024 bytes
// for a 16 x 16 icon, because the copy loop below relies on it to stay inside both buffers.
HICON icon_from_rgba(const WindowIcon& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
        return nullptr;
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = static_cast<LONG>(icon.width);
    h.bV5Height = -static_cast<LONG>(icon.height); // top-down like the pixels
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    // The masks describe a little-endian 32-bit value: red in bits 16 to 23 is the third byte in
    // memory, so the bytes lie as blue, green, red, alpha.
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    BitmapHandle color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS,
                                        &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < icon.pixels.size(); i += 4) { // RGBA -> BGRA
        out[i] = icon.pixels[i + 2];
        out[i + 1] = icon.pixels[i + 1];
        out[i + 2] = icon.pixels[i];
        out[i + 3] = icon.pixels[i + 3];
    }
    // The alpha channel decides; the mask only has to exist.
    BitmapHandle mask(
        CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = static_cast<HBITMAP>(color.get());
    info.hbmMask = static_cast<HBITMAP>(mask.get());
    // CreateIconIndirect copies both bitmaps, so their owners can free them when this function
    // returns.
    return CreateIconIndirect(&info);
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(detail::TraySpec spec) {
    // A window class is registered once per process, however many tray icons are made. If that
    // fails, CreateWindowExW below fails too and its error is the one returned.
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TrayIcon::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    std::unique_ptr<TrayIcon> t(new TrayIcon(std::move(spec)));
    // A hidden top-level window rather than a message-only one: the menu needs a window that can
    // take the foreground, or it does not close when the user clicks elsewhere.
    HWND hwnd = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), t.get());
    if (!hwnd) return std::unexpected(os_error(GetLastError()));
    t->window_.reset(hwnd);
    // The shell broadcasts this message when it creates the taskbar. Its number is assigned at run
    // time and is 0 on failure, hence the extra check for 0 in handle.
    t->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

    t->menu_.reset(CreatePopupMenu());
    // Ids start at 1 because TrackPopupMenu returns 0 when nothing was chosen.
    UINT command = 1;
    for (const auto& item : t->spec_.tray.menu) {
        UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
        AppendMenuW(t->menu_.get(), flags, command++, widen(item.text).c_str());
    }
    if (t->spec_.tray.icon) t->icon_.reset(icon_from_rgba(*t->spec_.tray.icon));
    // shown_icon_ is only borrowed. The system's icon is shared and must not be destroyed, so it
    // is not put into icon_, which owns what it holds.
    t->shown_icon_ = t->icon_ ? t->icon_.get() : LoadIconW(nullptr, IDI_APPLICATION);
    t->tooltip_ = widen(t->spec_.tray.tooltip);
    if (!t->add()) return std::unexpected(std::string("Shell_NotifyIconW failed to add the icon"));
    return t;
}

// The icon is removed while its window still exists, since the window is part of its identity.
// Clearing the user data then sends the messages of the window's destruction to DefWindowProcW
// instead of a half-destroyed object.
TrayIcon::~TrayIcon() {
    if (!window_) return;
    NOTIFYICONDATAW d = data(0);
    Shell_NotifyIconW(NIM_DELETE, &d);
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = window_.get();
    d.uID = kIconId;
    d.uFlags = flags;
    return d;
}

// Also runs after a taskbar restart, so it takes everything from members and nothing from the
// caller.
bool TrayIcon::add() {
    NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    d.uCallbackMessage = kCallback;
    d.hIcon = shown_icon_;
    copy_text(d.szTip, tooltip_);
    return Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
}

std::expected<void, std::string> TrayIcon::set_tooltip(const std::string& tooltip) {
    // Stored before the shell is asked, so a later add() uses the new text even if this change
    // fails.
    tooltip_ = widen(tooltip);
    NOTIFYICONDATAW d = data(NIF_TIP);
    copy_text(d.szTip, tooltip_);
    if (!Shell_NotifyIconW(NIM_MODIFY, &d))
        return std::unexpected(std::string("Shell_NotifyIconW failed to set the tooltip"));
    return {};
}

std::expected<void, std::string> TrayIcon::balloon(const std::string& title,
                                                   const std::string& body) {
    NOTIFYICONDATAW d = data(NIF_INFO);
    copy_text(d.szInfoTitle, balloon_text(widen(title), std::size(d.szInfoTitle)));
    copy_text(d.szInfo, balloon_text(widen(body), std::size(d.szInfo)));
    d.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    d.hBalloonIcon = shown_icon_;
    if (!Shell_NotifyIconW(NIM_MODIFY, &d))
        return std::unexpected(std::string("Shell_NotifyIconW failed to show the notification"));
    return {};
}

// Blocks in the menu's own message loop until the user chooses or dismisses it. TPM_RETURNCMD
// hands back the command id, and TPM_NONOTIFY suppresses WM_COMMAND, so handle does not report the
// choice a second time.
void TrayIcon::open_menu() {
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would stay open after a click elsewhere.
    SetForegroundWindow(window_.get());
    UINT chosen = static_cast<UINT>(TrackPopupMenu(menu_.get(),
                                                   TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                   at.x, at.y, 0, window_.get(), nullptr));
    // An empty message after the menu closes forces the switch back to this window's queue;
    // without it the next menu can vanish as soon as it opens.
    PostMessageW(window_.get(), WM_NULL, 0, 0);
    // 0 means dismissed. Choosing the third item returns 3, which is menu[2].
    if (chosen == 0 || chosen > spec_.tray.menu.size()) return;
    if (spec_.on_menu) spec_.on_menu(spec_.tray.menu[chosen - 1].id);
}

// The pointer is stored at WM_NCCREATE. Messages that arrive earlier, such as WM_GETMINMAXINFO,
// find null and get the default handling.
LRESULT CALLBACK TrayIcon::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(hwnd, msg, wp, lp);
}

// The first messages arrive while CreateWindowExW is still running and window_ is empty, so the
// window is taken from the hwnd parameter.
LRESULT TrayIcon::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == taskbar_created_ && msg != 0) { // Explorer restarted: the icon is gone
        add();
        return 0;
    }
    if (msg == WM_COMMAND) { // a menu item chosen through the window (tests post these)
        UINT chosen = LOWORD(wp);
        if (chosen >= 1 && chosen <= spec_.tray.menu.size() && spec_.on_menu)
            spec_.on_menu(spec_.tray.menu[chosen - 1].id);
        return 0;
    }
    if (msg != kCallback) return DefWindowProcW(hwnd, msg, wp, lp);
    // For this icon lParam holds the mouse message itself. Only button releases count; moves,
    // presses and double clicks are swallowed.
    auto mouse = static_cast<UINT>(lp);
    if (mouse != WM_LBUTTONUP && mouse != WM_RBUTTONUP) return 0;
    TrayIconEvent e;
    e.kind = TrayIconEvent::Kind::click;
    e.button = mouse == WM_LBUTTONUP ? TrayIconEvent::Button::left : TrayIconEvent::Button::right;
    e.state = TrayIconEvent::State::up;
    e.id = spec_.tray.id;
    POINT at{};
    GetCursorPos(&at);
    e.x = at.x;
    e.y = at.y;
    // The click is reported before the menu opens, because open_menu does not return until the
    // menu is closed. Both buttons open it.
    if (spec_.on_icon) spec_.on_icon(e);
    open_menu();
    return 0;
}

} // namespace shell::win32
