#include "main_window.h"

#include "page_transport.h"
#include "rendering.h"
#include "web_context.h"
#include "web_policy.h"

#include <cstdlib>
#include <string_view>

namespace shell::gtk {
namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    WindowEvent event{WindowEventKind::close_requested, false, std::make_shared<bool>(false)};
    if (w->spec.on_event) w->spec.on_event(event);
    return *event.close_prevented ? TRUE : FALSE; // FALSE: GTK destroys the window
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    if (w->destroyed) return;
    w->destroyed = true;
    w->emit(WindowEventKind::destroyed);
    if (w->on_gone) w->on_gone();
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    bool resized = e->width != w->width || e->height != w->height;
    bool moved = e->x != w->x || e->y != w->y;
    w->width = e->width;
    w->height = e->height;
    w->x = e->x;
    w->y = e->y;
    if (resized) w->emit(WindowEventKind::resized);
    if (moved) w->emit(WindowEventKind::moved);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::focus_changed, true);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::focus_changed, false);
    return FALSE;
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::scale_factor_changed);
}

void on_theme(GObject*, GParamSpec*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::theme_changed);
}

GdkWindowState window_state(const MainWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

void connect_window_events(MainWindow& w) {
    gpointer win = w.window;
    w.signals.push_back(connect(win, "delete-event", &on_delete, &w));
    w.signals.push_back(connect(win, "destroy", &on_destroy, &w));
    w.signals.push_back(connect(win, "configure-event", &on_configure, &w));
    w.signals.push_back(connect(win, "focus-in-event", &on_focus_in, &w));
    w.signals.push_back(connect(win, "focus-out-event", &on_focus_out, &w));
    w.signals.push_back(connect(win, "notify::scale-factor", &on_scale, &w));
    GtkSettings* settings = gtk_settings_get_default();
    w.signals.push_back(connect(settings, "notify::gtk-theme-name", &on_theme, &w));
    w.signals.push_back(
        connect(settings, "notify::gtk-application-prefer-dark-theme", &on_theme, &w));
}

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
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w.context.get(),
                                              "user-content-manager", w.content.get(), "settings",
                                              settings, nullptr));
    g_object_unref(settings);
    return view;
}

} // namespace

void MainWindow::emit(WindowEventKind kind, bool focused) const {
    if (spec.on_event) spec.on_event(WindowEvent{kind, focused, nullptr});
}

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
        gtk_window_maximize(win);
        break;
    case WindowOp::unmaximise:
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

bool answer_window_query(const MainWindow& w, WindowQuery query) {
    switch (query) {
    case WindowQuery::is_visible:
        return gtk_widget_get_visible(w.window);
    case WindowQuery::is_focused:
        return gtk_window_is_active(GTK_WINDOW(w.window));
    case WindowQuery::is_minimised:
        return (window_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowQuery::is_maximised:
        return gtk_window_is_maximized(GTK_WINDOW(w.window));
    }
    return false;
}

} // namespace shell::gtk
