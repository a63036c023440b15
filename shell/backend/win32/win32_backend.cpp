#include "win32_backend.h"

#include "main_window.h"
#include "single_instance.h"
#include "single_instance_win32.h"
#include "tray_win32.h"
#include "webview2_runtime.h"
#include "wide.h"

#include <algorithm>
#include <shell/url.h>

namespace shell::win32 {
namespace {

const wchar_t kDispatcherClass[] = L"KorvelChatDispatcher";
// Messages from WM_APP upward are private to the application, so these two cannot collide with
// system messages.
constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

std::string not_found() {
    return "window not found";
}

} // namespace

BackendOptions default_backend_options() {
    BackendOptions o;
    o.check_runtime = []() -> std::expected<void, std::string> {
        auto found = find_webview2();
        // The dialog blocks until the user closes it, and only then does the caller get the error.
        // A missing loader is reported through the error alone, without a dialog.
        if (!found.runtime_version) {
            show_webview2_missing_dialog();
            return std::unexpected(std::string("Could not find the WebView2 Runtime."));
        }
        if (!found.loader)
            return std::unexpected(std::string("WebView2Loader.dll is missing or does not export "
                                               "CreateCoreWebView2EnvironmentWithOptions"));
        return {};
    };
    return o;
}

// The constructing thread is recorded as the main thread and also owns the dispatcher window.
// Windows delivers a window's messages to the thread that created it, so run must be called on
// this same thread or posted work would not be dispatched.
Win32Backend::Win32Backend(BackendOptions options)
    : options_(std::move(options)), main_thread_(GetCurrentThreadId()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Backend::dispatch_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kDispatcherClass;
    RegisterClassExW(&wc);
    // A message-only window: posted work reaches the main thread even inside modal loops
    // (menus, dialogs, window moves), where a thread message would be lost.
    dispatcher_.reset(CreateWindowExW(0, kDispatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
    // Set only after creation, so messages sent while CreateWindowExW is still running find a null
    // pointer and take the default path in dispatch_proc.
    SetWindowLongPtrW(dispatcher_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Backend::~Win32Backend() {
    {
        // Refusing new work comes first: from here on post returns false, and nothing can join the
        // queue while the windows and trays are torn down.
        std::lock_guard guard(lock_);
        accepting_ = false;
        queue_.clear();
    }
    // The dispatcher window outlives this body, as it is a member. Clearing the pointer keeps a
    // late message from reaching a half-destroyed backend.
    if (dispatcher_) SetWindowLongPtrW(dispatcher_.get(), GWLP_USERDATA, 0);
    trays_.clear();
    windows_.clear();
    end_single_instance();
}

LRESULT CALLBACK Win32Backend::dispatch_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == kRunQueued) {
        self->drain();
        return 0;
    }
    if (self && msg == WM_TIMER) {
        KillTimer(hwnd, wp); // each timer runs once
        auto it = self->timers_.find(wp);
        if (it == self->timers_.end()) return 0;
        auto fn = std::move(it->second);
        self->timers_.erase(it);
        fn();
        return 0;
    }
    if (self && msg == kQuit) {
        PostQuitMessage(static_cast<int>(wp));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Runs queued work in order until the queue is empty, including work added meanwhile by the
// functions it runs.
void Win32Backend::drain() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard guard(lock_);
            if (queue_.empty()) return;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called with the lock released, because fn may itself call post, which takes the same
        // non-recursive mutex. A wake-up posted that way may later find the queue already empty,
        // and drain then just returns.
        fn();
    }
}

int Win32Backend::run(std::function<void()> on_ready) {
    if (on_ready) on_ready();
    MSG msg{};
    int code = 0;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            code = 1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        queue_.clear();
    }
    timers_.clear(); // whatever a late WM_TIMER finds now, it runs nothing
    // No more hand-overs: a launch now waits for the mutex, which stays held until the process
    // ends, after the exit hooks have saved the settings the next instance reads.
    if (hand_over_) hand_over_->window.reset();
    return code;
}

void Win32Backend::quit(int code) {
    // Behind the work already queued, like every other request.
    post([this, code] { PostMessageW(dispatcher_.get(), kQuit, static_cast<WPARAM>(code), 0); });
}

// True means the work was queued, not that it has run; it can still be discarded if the loop ends
// first.
bool Win32Backend::post(std::function<void()> fn) {
    std::lock_guard guard(lock_);
    if (!accepting_ || !dispatcher_) return false;
    queue_.push_back(std::move(fn));
    // One wake-up a batch: the queue is drained whole on each.
    if (queue_.size() == 1) PostMessageW(dispatcher_.get(), kRunQueued, 0, 0);
    return true;
}

bool Win32Backend::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // SetTimer belongs to the thread that owns the window: armed from the loop.
    return post([this, delay, fn = std::move(fn)]() mutable {
        UINT_PTR id = next_timer_++;
        auto ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(
            delay.count(), USER_TIMER_MINIMUM, 0x7FFFFFFF));
        if (SetTimer(dispatcher_.get(), id, ms, nullptr)) timers_.emplace(id, std::move(fn));
    });
}

bool Win32Backend::on_main_thread() const {
    return GetCurrentThreadId() == main_thread_;
}

// The map can still hold an entry whose window is no longer alive. Such an entry counts as
// missing, so lookups by label go through here rather than through windows_ directly.
MainWindow* Win32Backend::live(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() || !it->second->alive() ? nullptr : it->second.get();
}

HWND Win32Backend::window_handle(std::string_view label) const {
    auto* w = live(label);
    return w ? w->hwnd() : nullptr;
}

std::expected<void, std::string> Win32Backend::create_window_impl(detail::WindowSpec spec) {
    if (options_.check_runtime)
        if (auto ok = options_.check_runtime(); !ok) return ok;
    if (!options_.make_webview)
        return std::unexpected(
            std::string("this build has no WebView2 embedding; the web view cannot be created"));
    std::string label = spec.options.label;
    auto window = MainWindow::create(std::move(spec));
    if (!window) return std::unexpected(window.error());
    auto host = options_.make_webview((*window)->hwnd(), (*window)->spec());
    if (!host) return std::unexpected(host.error()); // the window goes with it
    (*window)->attach(std::move(*host));
    windows_[label] = std::move(*window);
    return {};
}

bool Win32Backend::has_window_impl(std::string_view label) const {
    return live(label) != nullptr;
}

std::expected<void, std::string> Win32Backend::window_op_impl(std::string_view label, WindowOp op) {
    auto* w = live(label);
    if (!w) return std::unexpected(not_found());
    w->op(op);
    return {};
}

std::expected<bool, std::string> Win32Backend::window_query_impl(std::string_view label,
                                                                 WindowQuery query) {
    auto* w = live(label);
    if (!w) return std::unexpected(not_found());
    return w->query(query);
}

// Windows has no badge count on a window; the taskbar overlay icon that could stand for one is
// not drawn yet.
std::expected<void, std::string> Win32Backend::set_badge_impl(std::string_view label,
                                                              std::optional<std::int64_t>,
                                                              std::string_view) {
    if (!live(label)) return std::unexpected(not_found());
    return {};
}

std::expected<void, std::string> Win32Backend::navigate_impl(std::string_view label,
                                                             const std::string& url) {
    auto* w = live(label);
    if (!w) return std::unexpected(not_found());
    if (const auto& hook = w->spec().options.navigation_hook) {
        auto parsed = parse_url(url);
        if (parsed && !hook(*parsed)) return {};
    }
    return w->webview()->navigate(url);
}

std::expected<std::string, std::string> Win32Backend::current_url_impl(std::string_view label) {
    auto* w = live(label);
    if (!w) return std::unexpected(not_found());
    return w->webview()->current_url();
}

void Win32Backend::send_to_page_impl(std::string_view label, std::string message) {
    if (auto* w = live(label)) w->webview()->post_to_page(message);
}

std::expected<void, std::string> Win32Backend::create_tray_impl(detail::TraySpec spec) {
    std::string id = spec.tray.id;
    auto tray = TrayIcon::create(std::move(spec));
    if (!tray) return std::unexpected(tray.error());
    trays_[id] = std::move(*tray);
    return {};
}

std::expected<void, std::string> Win32Backend::set_tray_tooltip_impl(std::string_view id,
                                                                     std::string tooltip) {
    auto it = trays_.find(id);
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    return it->second->set_tooltip(tooltip);
}

bool Win32Backend::has_tray_impl(std::string_view id) const {
    return trays_.find(id) != trays_.end();
}

std::expected<void, std::string> Win32Backend::remove_tray_impl(std::string_view id) {
    auto it = trays_.find(id);
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    trays_.erase(it); // the icon leaves the notification area with its owner
    return {};
}

// A balloon of the tray icon stands in for a toast (current Windows shows it as one); the toast
// interfaces are not available to this build.
std::expected<void, std::string>
Win32Backend::show_notification_impl(detail::NotificationSpec spec) {
    if (trays_.empty())
        return std::unexpected(std::string("notifications are shown through the tray icon"));
    return trays_.begin()->second->balloon(spec.title, spec.body);
}

detail::InstanceRole Win32Backend::single_instance(std::string_view identifier, std::string payload,
                                                   std::function<void(std::string)> on_message) {
    // The folder from the wide API: unreadable or unpaired-surrogate names come out as the
    // hand-over format wants them.
    auto message = detail::decode_second_instance_payload(payload, detail::kPayloadNul);
    // Only the arguments of the caller's payload are kept; its folder is replaced by the one read
    // here.
    payload = detail::encode_second_instance_payload(current_folder_text(), message.args);
    auto result = claim_single_instance(identifier, payload, std::move(on_message));
    // Holding this object keeps the claim; end_single_instance gives it up by resetting it.
    hand_over_ = std::move(result.held);
    return result.role;
}

void Win32Backend::end_single_instance() {
    hand_over_.reset();
}

} // namespace shell::win32

namespace shell::detail {
std::unique_ptr<Backend> make_backend() {
    return std::make_unique<win32::Win32Backend>(win32::default_backend_options());
}
} // namespace shell::detail
