#include "main_window.h"

#include "downloads.h"
#include "error_page.h"
#include "page_dialogs.h"
#include "page_transport.h"
#include "recovery.h"
#include "rendering.h"
#include "web_context.h"
#include "web_policy.h"
#include "window_signals.h"

#include <cstdlib>
#include <string_view>

namespace shell::gtk {
namespace {

WebKitWebView* make_view(MainWindow& w) {
    // A page restored from the back/forward cache would not run the page scripts again, and
    // the shell has forgotten its listeners by then; it also keeps whole pages in memory.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-page-cache", FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
    // With a GPU the web view keeps its default acceleration; without one, software GL
    // compositing only costs memory and start-up time.
    if (!gpu_available())
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef KORVEL_TEST_BUILD
    // Test builds only: WebKit stops a page from moving the top frame to a data: URL, so a test
    // that checks what the shell does with such a page asks for the move to be let through.
    if (const char* allow = std::getenv("KORVEL_TEST_DATA_NAVIGATION");
        allow && std::string_view(allow) == "1")
        webkit_settings_set_allow_top_navigation_to_data_urls(settings, TRUE);
#endif
    // The context and the content manager can be set only at construction, so both must exist by
    // now. The new view carries a floating reference, which the container takes over in
    // open_main_window().
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w.context.get(),
                                              "user-content-manager", w.content.get(), "settings",
                                              settings, nullptr));
    // The view keeps its own reference to the settings.
    g_object_unref(settings);
    return view;
}

} // namespace

// The null pointer stands where on_delete() passes its veto flag: these events cannot be
// prevented.
void MainWindow::emit(WindowEventKind kind, bool focused) const {
    if (spec.on_event) spec.on_event(WindowEvent{kind, focused, nullptr});
}

// Signals go first, so destroying the widget here does not call on_destroy() on a half-destroyed
// object. A widget that is already destroyed still needs the unref, which matches
// g_object_ref_sink() in open_main_window(). window is null if the web context could not be made.
MainWindow::~MainWindow() {
    signals.clear();
    if (window) {
        if (!destroyed) gtk_widget_destroy(window);
        g_object_unref(window);
    }
}

std::expected<std::unique_ptr<MainWindow>, std::string>
open_main_window(detail::WindowSpec spec, std::function<void()> on_gone) {
    auto w = std::make_unique<MainWindow>();
    w->spec = std::move(spec);
    w->on_gone = std::move(on_gone);
    auto context = make_web_context(w->spec);
    if (!context) return std::unexpected(context.error());
    w->context = std::move(*context);
    register_error_page(*w);
    w->content = make_page_content(*w);

    const auto& o = w->spec.options;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(w->window);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, o.title.c_str());
    // GTK sizes are logical pixels already; the display's scale factor applies on top.
    gtk_window_set_default_size(win, static_cast<int>(o.inner_size.width),
                                static_cast<int>(o.inner_size.height));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(o.min_inner_size.width);
    hints.min_height = static_cast<int>(o.min_inner_size.height);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(win, o.decorations);

    w->view = make_view(*w);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    connect_window_events(*w);
    connect_web_policies(*w);
    connect_page_recovery(*w);
    track_user_activation(*w);
    connect_downloads(*w);
    connect_page_dialogs(*w);

    gtk_widget_show(GTK_WIDGET(w->view));
    if (o.visible) gtk_widget_show(w->window);
    load_first_page(*w);
    return w;
}

std::expected<void, std::string> apply_window_op(MainWindow& w, WindowOp op) {
    GtkWindow* win = GTK_WINDOW(w.window);
    switch (op) {
    case WindowOp::show:
        gtk_widget_show(w.window);
        break;
    case WindowOp::hide:
        gtk_widget_hide(w.window);
        break;
    case WindowOp::minimise:
        gtk_window_iconify(win);
        break;
    case WindowOp::unminimise:
        gtk_window_deiconify(win);
        gtk_window_present(win);
        break;
    case WindowOp::maximise:
    case WindowOp::unmaximise:
        // The window manager applies it later, or never when there is none: until it reports
        // the new state, the window counts as being in the state asked for.
        w.maximise_requested = op == WindowOp::maximise;
        if (*w.maximise_requested)
            gtk_window_maximize(win);
        else
            gtk_window_unmaximize(win);
        break;
    case WindowOp::close:
        // The client's own close is final; a close by the user asks the hooks first.
        gtk_widget_destroy(w.window);
        break;
    case WindowOp::set_focus:
        gtk_window_present(win);
        break;
    }
    return {};
}

bool has_window_state(const MainWindow& w, GdkWindowState state) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

bool answer_window_query(const MainWindow& w, WindowQuery query) {
    switch (query) {
    case WindowQuery::is_visible:
        return gtk_widget_get_visible(w.window);
    case WindowQuery::is_focused:
        return gtk_window_is_active(GTK_WINDOW(w.window));
    case WindowQuery::is_minimised:
        return has_window_state(w, GDK_WINDOW_STATE_ICONIFIED);
    case WindowQuery::is_maximised:
        return w.maximise_requested.value_or(has_window_state(w, GDK_WINDOW_STATE_MAXIMIZED));
    }
    return false;
}

} // namespace shell::gtk
