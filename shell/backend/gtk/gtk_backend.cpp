/*
 * Runs the GTK main loop and brings work from other threads onto it. post() puts closures into a
 * queue guarded by lock_, and drain() runs them on the loop; quit() and the removal of closed
 * windows take the same path. When the loop ends, run() closes the queue, after which post() and
 * post_after() refuse work. Windows and trays are kept in maps by label or id, and the methods
 * ending in _impl look up their target there before handing over to the window, tray or desktop
 * helpers.
 */
#include "gtk_backend.h"

#include "desktop.h"
#include "main_window.h"
#include "page_transport.h"
#include "posix/xdg.h"
#include "rendering.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace shell::gtk {
namespace {

const std::string kNoWindow = "window not found";

// GLib calls this from the main loop and not in signal context, so taking the lock and allocating
// in quit() is allowed. The source stays installed because run() removes it by its id.
gboolean on_stop_signal(gpointer data) {
    static_cast<GtkBackend*>(data)->quit(0);
    return G_SOURCE_CONTINUE;
}

} // namespace

GtkBackend::GtkBackend() = default;

// loop_ is null if run() was never called or found no display. After a full run trays_ is already
// empty, and clearing it again does nothing.
GtkBackend::~GtkBackend() {
    windows_.clear();
    trays_.clear();
    if (loop_) g_main_loop_unref(loop_);
}

// Gives 1 without calling on_ready if the display cannot be opened, otherwise the code handed to
// quit().
int GtkBackend::run(std::function<void()> on_ready) {
    configure_rendering_before_init();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    apply_application_id();
    loop_ = g_main_loop_new(nullptr, FALSE);
    guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, this);
    guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, this);
    // Queued rather than called, so on_ready runs inside the loop and a quit() from it has a
    // running loop to stop.
    post(std::move(on_ready));
    g_main_loop_run(loop_);
    // Both sources hold a pointer to this backend, so they must not outlive the run.
    g_source_remove(sigint);
    g_source_remove(sigterm);

    // The closures are swapped out under the lock but destroyed after it is released: a destructor
    // that calls post() would otherwise block on the same mutex. With closed_ already set, that
    // call just gets false.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(lock_);
        closed_ = true;
        dropped.swap(queue_);
    }
    dropped.clear(); // waiting callers see their work abandoned, not a hang
    // No more hand-overs: a launch now waits for the lock, which stays held until the process
    // ends, after the exit hooks have saved the settings the next instance reads.
    if (instance_) stop_handovers(*instance_);
    trays_.clear();
    return code_;
}

// code_ is written on the loop's thread, in queue order. If quit(0) and quit(3) wait in the same
// batch, both run and run() returns 3.
void GtkBackend::quit(int code) {
    // Queued, so work posted before the request still runs.
    post([this, code] {
        code_ = code;
        if (loop_) g_main_loop_quit(loop_);
    });
}

// False means fn was dropped and will not run. One idle source serves a whole batch: three posts
// before the next drain() add one source and run in the order they came. The priority is raised
// from the idle default so that steady event traffic does not hold the queue back.
bool GtkBackend::post(std::function<void()> fn) {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) {
        drain_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::drain, this, nullptr);
    }
    return true;
}

// The delay is clamped to what GLib's timer can hold: -5 ms becomes 0, and anything above
// G_MAXUINT becomes G_MAXUINT, about 49 days. True means the timer was set, not that fn will run.
bool GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    struct Timer {
        GtkBackend* self;
        std::function<void()> fn;
    };
    {
        std::lock_guard lock(lock_);
        if (closed_) return false;
    }
    // A source of the default context: attaching it is safe from any thread and wakes the loop.
    auto ms =
        static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            auto* timer = static_cast<Timer*>(data);
            bool closed = false;
            {
                // Asked again here, as the queue may have closed since the timer was set; fn is
                // then freed without running. The lock is released before the call because fn may
                // itself call post().
                std::lock_guard lock(timer->self->lock_);
                closed = timer->self->closed_;
            }
            if (!closed) timer->fn();
            return G_SOURCE_REMOVE;
        },
        new Timer{this, std::move(fn)}, [](gpointer data) { delete static_cast<Timer*>(data); });
    return true;
}

// The flag is cleared and the queue taken in one locked step, and the work runs unlocked. A job
// that posts another therefore schedules a new source, and the new job waits for the next round
// instead of extending this one.
int GtkBackend::drain(void* data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(self->lock_);
        self->drain_scheduled_ = false;
        work.swap(self->queue_);
    }
    for (auto& fn : work)
        fn();
    return G_SOURCE_REMOVE;
}

bool GtkBackend::on_main_thread() const {
    return std::this_thread::get_id() == main_;
}

// A destroyed window stays in the map until the job from window_gone() erases it. Treating it as
// absent keeps callers away from its dead widgets in between.
MainWindow* GtkBackend::live_window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() || it->second->destroyed ? nullptr : it->second.get();
}

void GtkBackend::window_gone(const std::string& label) {
    // Dropped from the loop, never inside GTK's own destroy handling. The client has a single
    // window: with it gone there is nothing left to show, so the run ends with code 0.
    post([this, label] {
        windows_.erase(label);
        if (windows_.empty()) quit(0);
    });
}

// The label is copied first because spec is moved into the window. The check looks at the map
// itself, so a destroyed window keeps its label taken until its queued removal has run.
std::expected<void, std::string> GtkBackend::create_window_impl(detail::WindowSpec spec) {
    std::string label = spec.options.label;
    if (windows_.contains(label))
        return std::unexpected("a window labelled " + label + " already exists");
    auto window = open_main_window(std::move(spec), [this, label] { window_gone(label); });
    if (!window) return std::unexpected(window.error());
    windows_.emplace(label, std::move(*window));
    return {};
}

bool GtkBackend::has_window_impl(std::string_view label) const {
    return live_window(label) != nullptr;
}

std::expected<void, std::string> GtkBackend::window_op_impl(std::string_view label, WindowOp op) {
    auto* w = live_window(label);
    if (!w) return std::unexpected(kNoWindow);
    return apply_window_op(*w, op);
}

std::expected<bool, std::string> GtkBackend::window_query_impl(std::string_view label,
                                                               WindowQuery query) {
    auto* w = live_window(label);
    if (!w) return std::unexpected(kNoWindow);
    return answer_window_query(*w, query);
}

// The badge goes to the launcher entry named by desktop_file; the label just has to name a live
// window.
std::expected<void, std::string> GtkBackend::set_badge_impl(std::string_view label,
                                                            std::optional<std::int64_t> count,
                                                            std::string_view desktop_file) {
    if (!live_window(label)) return std::unexpected(kNoWindow);
    return send_launcher_badge(count, desktop_file);
}

// Success means the load was started. Whether the page arrives is not known here.
std::expected<void, std::string> GtkBackend::navigate_impl(std::string_view label,
                                                           const std::string& url) {
    auto* w = live_window(label);
    if (!w) return std::unexpected(kNoWindow);
    webkit_web_view_load_uri(w->view, url.c_str());
    return {};
}

std::expected<std::string, std::string> GtkBackend::current_url_impl(std::string_view label) {
    auto* w = live_window(label);
    if (!w) return std::unexpected(kNoWindow);
    // The committed document's address, not the view's, which moves ahead to a pending load.
    const auto& url = w->documents->current_url();
    return url.empty() ? std::string("about:blank") : url;
}

// A message for a window that is gone is dropped silently.
void GtkBackend::send_to_page_impl(std::string_view webview_label, std::string message) {
    if (auto* w = live_window(webview_label)) deliver_to_page(*w, message);
}

// Turns the main context by hand until no delivery is pending or the limit has passed. Other
// sources run meanwhile, queued posts included, so windows and trays may change during this call.
void GtkBackend::settle_page_deliveries_impl(std::chrono::milliseconds limit) {
    bool late = false;
    // Wakes the blocking iteration below when the time is up.
    guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (pending_page_deliveries() > 0 && !late)
        g_main_context_iteration(nullptr, TRUE);
    // The timer points at a local variable, so it must be gone before returning. If it fired, it
    // has already removed itself and its id is no longer valid.
    if (!late) g_source_remove(timer);
}

std::expected<void, std::string> GtkBackend::create_tray_impl(detail::TraySpec spec) {
    std::string id = spec.tray.id;
    if (trays_.contains(id)) return std::unexpected("a tray with the id " + id + " exists");
    auto tray = make_tray(std::move(spec));
    if (!tray) return std::unexpected(tray.error());
    trays_.emplace(id, std::move(*tray));
    return {};
}

std::expected<void, std::string> GtkBackend::set_tray_tooltip_impl(std::string_view id,
                                                                   std::string tooltip) {
    auto it = trays_.find(id);
    if (it == trays_.end()) return std::unexpected(std::string("tray not found"));
    set_tray_tooltip_text(*it->second, std::move(tooltip));
    return {};
}

bool GtkBackend::has_tray_impl(std::string_view id) const {
    return trays_.contains(id);
}

std::expected<void, std::string>
GtkBackend::open_with_system_handler_impl(std::string_view target) {
    return open_with_default_handler(target);
}

std::expected<void, std::string> GtkBackend::show_notification_impl(detail::NotificationSpec spec) {
    return show_desktop_notification(spec);
}

// The guard receives post() as its way onto the main loop, and gets false from it once run() has
// closed the queue. It is kept in instance_, where run() finds it to stop the hand-overs.
detail::InstanceRole GtkBackend::single_instance(std::string_view identifier, std::string payload,
                                                 std::function<void(std::string)> on_message) {
    auto outcome =
        claim_single_instance(identifier, payload, std::move(on_message),
                              [this](std::function<void()> fn) { return post(std::move(fn)); });
    instance_ = std::move(outcome.guard);
    return outcome.role;
}

std::expected<std::filesystem::path, std::string>
GtkBackend::folder(detail::FolderKind kind) const {
    return detail::xdg_folder(kind);
}

} // namespace shell::gtk

namespace shell::detail {
std::unique_ptr<Backend> make_backend() {
    return std::make_unique<gtk::GtkBackend>();
}
} // namespace shell::detail
