/*
 * Creates the top-level window, keeps the web view sized to its client area and turns window
 * messages into events for the owner. Windows calls proc, which finds the object through the
 * pointer stored in the window's user data and passes the message to handle. That pointer is set
 * after creation and cleared before the object or the window goes away; without it messages get
 * default treatment. Calls such as op can re-enter handle, since ShowWindow and DestroyWindow send
 * messages before they return.
 */
#include "main_window.h"

#include "wide.h"

namespace shell::win32 {
namespace {

const wchar_t kClassName[] = L"KorvelChatMainWindow";

DWORD style_for(bool decorations) {
    // Without decorations the page draws its own title bar; the frame stays resizable and the
    // window keeps its system menu, minimise and maximise.
    return decorations ? WS_OVERLAPPEDWINDOW
                       : WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
}

// The screen's horizontal DPI over 96: 144 gives 1.5, so a width of 800 becomes 1200 pixels. Falls
// back to 96, a factor of 1, when no DPI can be read.
double scale_factor() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return (dpi > 0 ? dpi : 96) / 96.0;
}

// Outer size of a window whose client area is `client`.
SIZE outer_size(SIZE client, DWORD style) {
    RECT r{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    return {r.right - r.left, r.bottom - r.top};
}

void register_class() {
    // The static initialiser runs once per process, so later windows reuse the class. A failed
    // registration is not reported here; it shows up as a failing CreateWindowExW.
    static bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = DefWindowProcW; // replaced per window once its object exists
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)done;
}

} // namespace

std::expected<std::unique_ptr<MainWindow>, std::string>
MainWindow::create(detail::WindowSpec spec) {
    register_class();
    std::unique_ptr<MainWindow> w(new MainWindow(std::move(spec)));
    const auto& o = w->spec_.options;
    double scale = scale_factor();
    DWORD style = style_for(o.decorations);
    SIZE client{static_cast<LONG>(o.inner_size.width * scale),
                static_cast<LONG>(o.inner_size.height * scale)};
    // Kept as a client size in pixels; the frame is added each time Windows asks for the minimum.
    w->min_client_ = {static_cast<LONG>(o.min_inner_size.width * scale),
                      static_cast<LONG>(o.min_inner_size.height * scale)};
    SIZE outer = outer_size(client, style);
    HWND hwnd =
        CreateWindowExW(0, kClassName, widen(o.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return std::unexpected(os_error(GetLastError()));
    w->hwnd_.reset(hwnd);
    // The object must be in place before proc is, because proc reads it on the first message.
    // Messages sent during CreateWindowExW went to DefWindowProcW and raised no events.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::proc));
    if (o.visible) ShowWindow(hwnd, SW_SHOWNORMAL);
    return w;
}

MainWindow::~MainWindow() {
    // hwnd_ destroys the window after this body has run. With the pointer cleared, the resulting
    // messages no longer reach the half-destroyed object, and no destroyed event is sent.
    if (hwnd_) SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, 0);
}

void MainWindow::attach(std::unique_ptr<WebViewHost> host) {
    host_ = std::move(host);
    RECT r{};
    GetClientRect(hwnd_.get(), &r);
    // The WM_SIZE messages sent before the web view existed could not size it, so it is fitted
    // here.
    if (host_) host_->fit(r);
}

LRESULT CALLBACK MainWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

void MainWindow::emit(WindowEventKind kind, bool focused) {
    if (spec_.on_event) spec_.on_event(WindowEvent{kind, focused, nullptr});
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = hwnd_.get();
    switch (msg) {
    case WM_GETMINMAXINFO: {
        // ptMinTrackSize is an outer size, so the frame of the window's current style is added to
        // the client minimum.
        SIZE min = outer_size(min_client_, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)));
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {min.cx, min.cy};
        return 0;
    }
    case WM_SIZE: {
        RECT r{};
        GetClientRect(hwnd, &r);
        if (host_) host_->fit(r);
        emit(WindowEventKind::resized);
        return 0;
    }
    case WM_MOVE:
        emit(WindowEventKind::moved);
        return 0;
    case WM_ACTIVATE: {
        int focused = LOWORD(wp) != WA_INACTIVE ? 1 : 0;
        // Activation by click and by other means both count as 1, so a repeat sends nothing. The
        // initial -1 matches neither state, so the first message is always reported.
        if (focused != focus_reported_) {
            focus_reported_ = focused;
            emit(WindowEventKind::focus_changed, focused == 1);
        }
        // DefWindowProcW then gives the window keyboard focus, which arrives as WM_SETFOCUS and is
        // handed to the web view.
        break;
    }
    case WM_SETFOCUS:
        if (host_) host_->focus();
        return 0;
    case WM_DPICHANGED:
        emit(WindowEventKind::scale_factor_changed);
        break;
    case WM_CLOSE: {
        // The flag is shared, so a handler that sets it through a copy of the event still stops
        // the close.
        WindowEvent e{WindowEventKind::close_requested, false, std::make_shared<bool>(false)};
        if (spec_.on_event) spec_.on_event(e);
        if (!*e.close_prevented) DestroyWindow(hwnd);
        return 0;
    }
    case WM_DESTROY: {
        // The web view goes first, while its parent window still exists.
        host_.reset();
        // The handle is already being destroyed: forget it without a second DestroyWindow.
        hwnd_.release();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Sent last, so a handler already finds alive() false and webview() null.
        emit(WindowEventKind::destroyed);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void MainWindow::op(WindowOp op) {
    HWND hwnd = hwnd_.get();
    switch (op) {
    case WindowOp::show:
        ShowWindow(hwnd, SW_SHOW);
        break;
    case WindowOp::hide:
        ShowWindow(hwnd, SW_HIDE);
        break;
    case WindowOp::minimise:
        ShowWindow(hwnd, SW_MINIMIZE);
        break;
    case WindowOp::unminimise:
        // SW_RESTORE would also shrink a maximised window, so it is used only on a minimised one.
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        break;
    case WindowOp::maximise:
        ShowWindow(hwnd, SW_MAXIMIZE);
        break;
    case WindowOp::unmaximise:
        if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        break;
    case WindowOp::close:
        // Bypasses WM_CLOSE: no close_requested event is sent and no handler can prevent it.
        DestroyWindow(hwnd);
        break;
    case WindowOp::set_focus:
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        break;
    }
}

bool MainWindow::query(WindowQuery query) const {
    HWND hwnd = hwnd_.get();
    switch (query) {
    case WindowQuery::is_visible:
        return IsWindowVisible(hwnd) != FALSE;
    case WindowQuery::is_focused:
        return GetForegroundWindow() == hwnd;
    case WindowQuery::is_minimised:
        return IsIconic(hwnd) != FALSE;
    case WindowQuery::is_maximised:
        return IsZoomed(hwnd) != FALSE;
    }
    return false;
}

} // namespace shell::win32
