/*
 * Runs the shell without a screen: requests for windows, trays, notifications and opens change
 * plain records in a Recorder, and the hooks from the specs are kept so a test can fire them. Work
 * from other threads enters through post and post_after, and run or pump_once takes it off the
 * queue one function at a time on the calling thread. The free functions below the class are the
 * test's side: they reach the backend through the App, play page calls, window events and tray
 * clicks, and pump the queue while they wait. Records and specs are used without a lock, so they
 * belong to the main thread, while emitted events have their own lock.
 */
#include "app_impl.h"
#include "backend.h"
#include "events.h"
#include "headless.h"
#include "page/page_documents.h"
#include "posix/xdg.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

namespace shell::headless {
namespace {

// A signal handler may portably write only a volatile sig_atomic_t or a lock-free atomic. It may
// not lock a mutex or notify a condition variable, so request_stop just sets this flag and run
// looks at it on its next wake-up.
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) {
    stop_requested = 1;
}

// Guards next_role and handover_payload. Both are process-wide rather than part of the backend,
// because a test chooses the role before the application it is for exists.
std::mutex role_lock;
int next_role = 0;
std::string handover_payload;

// These words are what tests find in WindowRecord::ops, so changing one changes what they must
// compare with. The switch has no default, which lets a compiler warn when a new WindowOp lacks a
// name.
const char* op_name(WindowOp op) {
    switch (op) {
    case WindowOp::show:
        return "show";
    case WindowOp::hide:
        return "hide";
    case WindowOp::minimise:
        return "minimise";
    case WindowOp::unminimise:
        return "unminimise";
    case WindowOp::maximise:
        return "maximise";
    case WindowOp::unmaximise:
        return "unmaximise";
    case WindowOp::close:
        return "close";
    case WindowOp::set_focus:
        return "set_focus";
    }
    return "?";
}

// One fixed 1920x1080 monitor at the origin, at the window's scale.
Json monitor(const WindowRecord& w) {
    // Size and position stay the same whatever the scale is. The work area is 40 pixels shorter
    // than the monitor (1080 - 1040) and starts at the top, so the gap is at the bottom.
    return {{"name", "headless-0"},
            {"size", {{"width", 1920}, {"height", 1080}}},
            {"position", {{"x", 0}, {"y", 0}}},
            {"workArea",
             {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
            {"scaleFactor", w.scale_factor}};
}

std::expected<Json, std::string> headless_window_info(const WindowRecord& w,
                                                      std::string_view what) {
    // Logical to physical pixels, rounded to the nearest for sizes of zero or more: 333 at scale
    // 1.5 is 499.5, plus 0.5 gives 500.
    auto physical = [&](double v) { return static_cast<std::int64_t>(v * w.scale_factor + 0.5); };
    std::int64_t width = physical(w.options.inner_size.width);
    std::int64_t height = physical(w.options.inner_size.height);
    // Already in physical pixels, so it is not scaled. It is added to both the outer height and
    // the inner y to keep the two consistent: with the default record and an inner height of 800
    // logical, the inner height is 1600, the outer 1660, and the web view starts at y = 30 + 60 =
    // 90. A fullscreen or undecorated window has no bar.
    std::int64_t bar = w.options.decorations && !w.fullscreen ? w.title_bar : 0;
    const bool decorated = w.options.decorations;
    if (what == "scale_factor") return w.scale_factor;
    if (what == "inner_size") return Json{{"width", width}, {"height", height}};
    if (what == "outer_size") return Json{{"width", width}, {"height", height + bar}};
    if (what == "outer_position") return Json{{"x", w.x}, {"y", w.y}};
    if (what == "inner_position") return Json{{"x", w.x}, {"y", w.y + bar}};
    if (what == "is_fullscreen") return w.fullscreen;
    if (what == "is_decorated") return decorated;
    if (what == "is_always_on_top") return w.always_on_top;
    if (what == "is_resizable" || what == "is_maximizable" || what == "is_minimizable" ||
        what == "is_closable" || what == "is_enabled")
        return true;
    if (what == "title") return w.options.title;
    if (what == "theme") return w.theme;
    if (what == "current_monitor" || what == "primary_monitor") return monitor(w);
    // Still a list, though there is one monitor.
    if (what == "available_monitors") return Json::array({monitor(w)});
    if (what == "cursor_position") return Json{{"x", 0}, {"y", 0}};
    return std::unexpected("unknown window fact " + std::string(what));
}

// The lookups split in two: rec holds what tests read, the spec maps hold the hooks to call, and
// both use the same label or id as key. A destroyed window keeps its entries so a test can still
// inspect it, whereas a removed tray is erased from both maps.
class HeadlessBackend final : public detail::Backend {
  public:
    using Clock = std::chrono::steady_clock;

    Recorder rec;
    std::map<std::string, detail::WindowSpec> specs;
    std::map<std::string, detail::TraySpec> tray_specs;
    std::map<std::string, detail::PageDocuments> documents; // by window label
    std::function<void(std::string)> on_second_instance;

    // Takes the calling thread as the main thread and returns the quit code. on_ready runs before
    // the first queued function, so work it posts waits behind anything posted before run was
    // called.
    int run(std::function<void()> on_ready) override {
        main_ = std::this_thread::get_id();
        running_ = true;
        // SIGINT and SIGTERM end the loop as a quit with code 0 would.
        struct sigaction sa {};
        sa.sa_handler = request_stop;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        on_ready();
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(lock_);
                for (;;) {
                    queue_due_timers();
                    // Tested with lock_ held after each wake-up, so a spurious or early one just
                    // goes round again.
                    if (quit_ || !queue_.empty() || stop_requested) break;
                    // The 100 ms cap is there for the signals: the handler cannot wake this wait,
                    // so without the cap an idle loop would never notice stop_requested. A nearer
                    // timer shortens the wait.
                    ready_.wait_until(lock,
                                      next_wake(Clock::now() + std::chrono::milliseconds(100)));
                }
                if (stop_requested && !quit_) {
                    quit_ = true;
                    code_ = 0;
                }
                // Nothing is left to take, and front() on an empty deque is undefined. If a signal
                // arrives while work is queued, one more function runs and the check after it ends
                // the loop.
                if (quit_ && queue_.empty()) break;
                // Taken off the queue under the lock but run after it is released: the function
                // may call post or quit, which lock the same non-recursive mutex. Being off the
                // queue already, it is not run twice if it pumps the queue itself.
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
            std::lock_guard lock(lock_);
            if (quit_) break;
        }
        // Work still queued and timers not yet due are dropped, not run. With running_ false and
        // quit_ true, later posts are refused.
        std::lock_guard lock(lock_);
        running_ = false;
        queue_.clear();
        timers_.clear();
        return code_;
    }

    // With A posted, then quit(3), then B, the loop runs A and the quit, stops, drops B and
    // returns 3.
    void quit(int code) override {
        // Queued like every other request, so work posted before it still runs.
        post([this, code] {
            std::lock_guard lock(lock_);
            quit_ = true;
            code_ = code;
        });
    }

    // False means the loop has ended and fn will not run. True only means it was queued: a quit
    // ahead of it can still drop it.
    bool post(std::function<void()> fn) override {
        std::lock_guard lock(lock_);
        if (stopped()) return false;
        queue_.push_back(std::move(fn));
        ready_.notify_all();
        return true;
    }

    bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        std::lock_guard lock(lock_);
        if (stopped()) return false;
        timers_.emplace(Clock::now() + delay, std::move(fn));
        // Wakes the loop even though nothing is runnable yet, so that it works out its wait again.
        // A 10 ms timer added during a 100 ms wait would otherwise run late.
        ready_.notify_all();
        return true;
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == main_; }

    // One step of the loop for a caller that is itself waiting on the main thread: runs at most
    // one function and returns false if none came by the deadline. The queue is checked before the
    // clock, so work that is ready runs even when the deadline has passed.
    bool pump_once(Clock::time_point deadline) {
        std::function<void()> fn;
        {
            std::unique_lock lock(lock_);
            for (;;) {
                queue_due_timers();
                if (!queue_.empty()) break;
                if (Clock::now() >= deadline) return false;
                ready_.wait_until(lock, next_wake(deadline));
            }
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
        return true;
    }

    // An injected window_error fails the call before anything is recorded. A label used again
    // replaces the earlier record and spec.
    std::expected<void, std::string> create_window_impl(detail::WindowSpec spec) override {
        if (rec.window_error) return std::unexpected(*rec.window_error);
        WindowRecord w;
        w.options = spec.options;
        w.visible = spec.options.visible;
        w.url = spec.options.url.href;
        for (auto s : spec.page_scripts)
            w.page_scripts_seen.emplace_back(s);
        // Copied out first, because spec is moved into the map below and the label is needed as
        // its key.
        auto label = spec.options.label;
        rec.windows[label] = std::move(w);
        specs[label] = std::move(spec);
        return {};
    }

    // The record of a window that exists and is not destroyed, else null; callers turn null into
    // "window not found". The pointer stays good while other windows are added, since std::map
    // does not move its elements.
    WindowRecord* live(std::string_view label) {
        auto it = rec.windows.find(std::string(label));
        return it == rec.windows.end() || it->second.destroyed ? nullptr : &it->second;
    }

    bool has_window_impl(std::string_view label) const override {
        auto it = rec.windows.find(std::string(label));
        return it != rec.windows.end() && !it->second.destroyed;
    }

    std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) override {
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        // Recorded before it is applied, and only for a live window, so ops also shows requests
        // that changed nothing, such as showing a visible window.
        w->ops.emplace_back(op_name(op));
        switch (op) {
        case WindowOp::show:
            w->visible = true;
            break;
        case WindowOp::hide:
            w->visible = false;
            w->focused = false;
            break;
        case WindowOp::minimise:
            w->minimised = true;
            w->focused = false;
            break;
        case WindowOp::unminimise:
            w->minimised = false;
            break;
        case WindowOp::maximise:
            w->maximised = true;
            break;
        case WindowOp::unmaximise:
            w->maximised = false;
            break;
        case WindowOp::set_focus:
            w->focused = true;
            break;
        case WindowOp::close:
            // Closes at once: the hook gets destroyed but no close_requested, so it cannot prevent
            // this. fire_window_event plays the close that can be refused.
            destroy(std::string(label));
            break;
        }
        return {};
    }

    // The flag is set before the hook runs, so has_window already answers false from inside it.
    // The spec is a copy, so the hook being run survives if it creates a window with the same
    // label and replaces the stored spec.
    void destroy(const std::string& label) {
        rec.windows[label].destroyed = true;
        auto spec = specs[label];
        if (spec.on_event) spec.on_event(WindowEvent{WindowEventKind::destroyed, false, nullptr});
    }

    std::expected<bool, std::string> window_query_impl(std::string_view label,
                                                       WindowQuery q) override {
        // Comes before the window lookup, so an injected error is returned even for a label that
        // has no window.
        if (auto e = rec.query_errors.find(q); e != rec.query_errors.end())
            return std::unexpected(e->second);
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        switch (q) {
        case WindowQuery::is_visible:
            return w->visible;
        case WindowQuery::is_focused:
            return w->focused;
        case WindowQuery::is_minimised:
            return w->minimised;
        case WindowQuery::is_maximised:
            return w->maximised;
        }
        return false;
    }

    std::expected<void, std::string> set_badge_impl(std::string_view label,
                                                    std::optional<std::int64_t> count,
                                                    std::string_view desktop_file) override {
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        w->badge = count;
        w->badge_desktop_file = std::string(desktop_file);
        return {};
    }

    std::expected<void, std::string> navigate_impl(std::string_view label,
                                                   const std::string& url) override {
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        auto& spec = specs[std::string(label)];
        if (spec.options.navigation_hook) {
            auto parsed = parse_url(url);
            // A page the hook refuses is not an error: the call succeeds, but ops and the address
            // stay as they were and no document starts.
            if (parsed && !spec.options.navigation_hook(*parsed)) return {};
        }
        w->ops.push_back("navigate " + url);
        start_document(std::string(label), url);
        return {};
    }

    // The new document is begun before on_document_start is called, so the hook runs with the new
    // address in place. The token names this document for invoke_from.
    std::string start_document(const std::string& label, const std::string& url) {
        rec.windows[label].url = url;
        auto token = documents[label].begin(url);
        if (auto& spec = specs[label]; spec.on_document_start) spec.on_document_start();
        return token;
    }

    std::expected<std::string, std::string> current_url_impl(std::string_view label) override {
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        // The committed document's address once a document was started, as the web views do.
        const auto& committed = documents[std::string(label)].current_url();
        // Before any document has started, this is the address the window was created with.
        // Afterwards the document's address wins, even if a test changes url in the record.
        return committed.empty() ? w->url : committed;
    }

    std::expected<Json, std::string> window_info_impl(std::string_view label,
                                                      std::string_view what) override {
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        return headless_window_info(*w, what);
    }

    std::expected<void, std::string> webview_action_impl(std::string_view label,
                                                         std::string_view what) override {
        auto* w = live(label);
        if (!w) return std::unexpected(std::string("window not found"));
        if (what != "toggle_devtools")
            return std::unexpected("unknown action " + std::string(what));
        w->devtools_open = !w->devtools_open;
        w->ops.emplace_back(what);
        return {};
    }

    void send_to_page_impl(std::string_view label, std::string message) override {
        // A message for a missing or destroyed window is dropped silently, as there is no result
        // to report it in.
        if (auto* w = live(label)) w->page_messages.push_back(std::move(message));
    }

    std::expected<void, std::string> create_tray_impl(detail::TraySpec spec) override {
        if (rec.tray_error) return std::unexpected(*rec.tray_error);
        auto id = spec.tray.id;
        // The tooltip starts as the builder's and is then kept apart: set_tray_tooltip_impl
        // changes only this copy, so the builder in the record still shows what the tray was
        // created with.
        rec.trays[id] = TrayRecord{spec.tray, spec.tray.tooltip};
        tray_specs[id] = std::move(spec);
        return {};
    }

    std::expected<void, std::string> set_tray_tooltip_impl(std::string_view id,
                                                           std::string tooltip) override {
        auto it = rec.trays.find(std::string(id));
        if (it == rec.trays.end()) return std::unexpected(std::string("tray not found"));
        it->second.tooltip = std::move(tooltip);
        return {};
    }

    bool has_tray_impl(std::string_view id) const override {
        return rec.trays.contains(std::string(id));
    }

    std::expected<void, std::string> remove_tray_impl(std::string_view id) override {
        if (!rec.trays.erase(std::string(id)))
            return std::unexpected(std::string("tray not found"));
        tray_specs.erase(std::string(id));
        return {};
    }

    std::expected<void, std::string>
    open_with_system_handler_impl(std::string_view target) override {
        if (rec.open_error) return std::unexpected(*rec.open_error);
        rec.opened.emplace_back(target);
        return {};
    }

    void reveal_items_impl(std::vector<std::filesystem::path> items, detail::Done done) override {
        // An empty list still records one empty entry. The reference must not be used after the
        // loop, because another reveal would grow the vector and could move its elements.
        auto& shown = rec.revealed.emplace_back();
        for (const auto& item : items)
            shown.push_back(item.string());
        detail::open_item_folders(*this, items, done); // the folders, as recorded opens
    }

    std::expected<void, std::string>
    show_notification_impl(detail::NotificationSpec spec) override {
        rec.notifications.push_back({spec.app_id, spec.title, spec.body});
        return {};
    }

    // The payload is stored whatever the role is, so a test can read it from the first instance
    // too. The role is not used up: later applications get the same one until set_instance_role
    // changes it.
    detail::InstanceRole single_instance(std::string_view, std::string payload,
                                         std::function<void(std::string)> on_message) override {
        on_second_instance = std::move(on_message);
        std::lock_guard lock(role_lock);
        handover_payload = std::move(payload);
        return static_cast<detail::InstanceRole>(next_role);
    }

    std::expected<std::filesystem::path, std::string>
    folder(detail::FolderKind kind) const override {
        return detail::xdg_folder(kind);
    }

    // Takes its own lock rather than lock_, so an emit from a task does not contend with the
    // queue.
    void on_emit(std::string_view event, const std::string& payload) override {
        std::lock_guard lock(events_lock_);
        rec.events.push_back({std::string(event), payload});
    }

    std::vector<Event> events_so_far() {
        std::lock_guard lock(events_lock_);
        return rec.events;
    }

  private:
    // Call with lock_ held. Both flags are needed: before run quit_ is false, so setup can queue
    // work, and during the last round running_ is still true, so posts are accepted although run
    // will drop them.
    bool stopped() const { return quit_ && !running_; }

    // Under lock_: the timers that are due join the queue, earliest first.
    void queue_due_timers() {
        // Read once, so the timers moved in one pass are those due at one instant. They join
        // behind the work already queued, and timers with equal times keep the order they were
        // added in.
        const auto now = Clock::now();
        while (!timers_.empty() && timers_.begin()->first <= now) {
            queue_.push_back(std::move(timers_.begin()->second));
            timers_.erase(timers_.begin());
        }
    }

    // Under lock_: `limit`, or the next timer when it is due earlier.
    Clock::time_point next_wake(Clock::time_point limit) const {
        return timers_.empty() ? limit : std::min(limit, timers_.begin()->first);
    }

    // Guards the queue, the timers and the quit state; ready_ is notified when work or a timer is
    // added.
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    // Starts as the thread that builds the backend, so on_main_thread has an answer before run
    // sets it.
    std::thread::id main_ = std::this_thread::get_id();
    bool running_ = false;
    bool quit_ = false;
    int code_ = 0;
    std::mutex events_lock_;
};

HeadlessBackend& backend(App& app) {
    // The cast is unchecked and relies on make_backend below having built the backend.
    return static_cast<HeadlessBackend&>(*app.backend);
}

} // namespace

void set_instance_role(int role) {
    std::lock_guard lock(role_lock);
    next_role = role;
}

std::string last_handover_payload() {
    std::lock_guard lock(role_lock);
    return handover_payload;
}

Recorder& recorder(App& app) {
    return backend(app).rec;
}

std::vector<Event> events(App& app) {
    return backend(app).events_so_far();
}

void post(App& app, std::function<void()> fn) {
    backend(app).post(std::move(fn));
}

// done() is tested first and again after each step, so a condition that already holds returns true
// without running any work.
bool pump_until(App& app, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Waits in slices of at most 20 ms, so a condition changed by another thread that posts
        // nothing is still noticed. The last slice is cut at the deadline: with 10 ms left it
        // waits 10, not 20.
        backend(app).pump_once(
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    }
    return true;
}

std::shared_ptr<std::optional<Answer>> invoke_async(App& app, std::string command, Json payload,
                                                    std::string url, std::string window) {
    auto& b = backend(app);
    auto it = b.specs.find(window);
    auto answer = std::make_shared<std::optional<Answer>>();
    detail::PageCall call;
    call.window_label = window;
    call.webview_label = window;
    call.url = std::move(url);
    // The same id serves each call, because the answer is matched by the reply function and its
    // own slot, not by number.
    Json request = {{"id", 1}, {"cmd", std::move(command)}, {"payload", std::move(payload)}};
    call.request = request.dump();
    // Shares ownership of the slot, so an answer that arrives after invoke has given up still has
    // somewhere to go.
    call.reply = [answer](std::string message) {
        Json m = Json::parse(message);
        *answer = Answer{m["ok"].get<bool>(), m["value"].dump()};
    };
    if (it != b.specs.end() && it->second.on_page_call)
        it->second.on_page_call(std::move(call));
    else
        detail::handle_page_call(app, std::move(call)); // a page with no window record
    return answer;
}

Answer invoke(App& app, std::string command, Json payload, std::string url, std::string window) {
    auto answer = invoke_async(app, std::move(command), std::move(payload), std::move(url),
                               std::move(window));
    // Other queued work runs during this wait too. On a time-out the error text is dumped as a
    // JSON string, so the caller can parse it like a real answer.
    if (!pump_until(
            app, [&] { return answer->has_value(); }, std::chrono::milliseconds(10000)))
        return Answer{false, Json("headless: no answer").dump()};
    return **answer;
}

std::string start_document(App& app, const std::string& url, const std::string& window) {
    return backend(app).start_document(window, url);
}

Answer invoke_from(App& app, const std::string& token, std::string command, Json payload,
                   std::string window) {
    // Resolved before the call is sent, so a document that starts while the answer is awaited does
    // not change the address this call carries.
    auto url = backend(app).documents[window].caller_url(token);
    return invoke(app, std::move(command), std::move(payload), std::move(url), std::move(window));
}

bool fire_window_event(App& app, const std::string& label, WindowEvent event) {
    auto& b = backend(app);
    // The flag is shared through the pointer: the hook sets it on its copy of the event and the
    // result is read here. One is made if the caller gave none, so a hook can always write to it.
    if (event.kind == WindowEventKind::close_requested && !event.close_prevented)
        event.close_prevented = std::make_shared<bool>(false);
    // Recorded before the hook runs, so a focus query made inside it agrees with the event.
    // Resizes and moves alter no record here; a test sets those fields through window().
    if (event.kind == WindowEventKind::focus_changed) b.rec.windows[label].focused = event.focused;
    auto spec = b.specs[label];
    if (spec.on_event) spec.on_event(event);
    bool prevented = event.close_prevented && *event.close_prevented;
    // A close that was not prevented goes on to destroy, so the hook gets a second event,
    // destroyed.
    if (event.kind == WindowEventKind::close_requested && !prevented) b.destroy(label);
    return prevented;
}

WindowRecord& window(App& app, const std::string& label) {
    // An unknown label gets a new default record with no hooks, and from then on it counts as a
    // live window.
    return backend(app).rec.windows[label];
}

void tray_menu_click(App& app, const std::string& tray_id, const std::string& item_id) {
    auto& b = backend(app);
    auto it = b.tray_specs.find(tray_id);
    // Does nothing if the tray is unknown or has no menu hook. The item id is passed on without
    // being looked up in the menu.
    if (it != b.tray_specs.end() && it->second.on_menu) it->second.on_menu(item_id);
}

void tray_icon_event(App& app, const std::string& tray_id, TrayIconEvent event) {
    auto& b = backend(app);
    auto it = b.tray_specs.find(tray_id);
    // Overwrites any id the caller filled in, so the hook gets the id of the tray the event was
    // raised on.
    event.id = tray_id;
    if (it != b.tray_specs.end() && it->second.on_icon) it->second.on_icon(event);
}

void deliver_second_instance(App& app, const std::string& payload) {
    auto& b = backend(app);
    // Calls the hook directly on the calling thread, not through the queue. The payload is dropped
    // if single_instance has not registered a hook yet.
    if (b.on_second_instance) b.on_second_instance(payload);
}

} // namespace shell::headless

namespace shell::detail {
std::unique_ptr<Backend> make_backend() {
    return std::make_unique<headless::HeadlessBackend>();
}
} // namespace shell::detail
