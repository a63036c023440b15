#include "window_signals.h"

#include "main_window.h"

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

// GtkWindow's own focus handlers set "is-active"; its notification comes after them, so
// gtk_window_is_active already gives the new answer.
void on_active(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    w->emit(WindowEventKind::focus_changed, gtk_window_is_active(GTK_WINDOW(w->window)) != FALSE);
}

// Minimised, maximised and shown or hidden reach the hooks as resizes, as Windows reports
// minimise, maximise and restore (WM_SIZE).
gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    const bool maximised = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // The window manager has carried out the request (or the one after it has not come yet).
    if ((e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && w->maximise_requested == maximised)
        w->maximise_requested.reset();
    if (e->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))
        w->emit(WindowEventKind::resized);
    return FALSE;
}

void on_visible(GObject*, GParamSpec*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::resized);
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::scale_factor_changed);
}

void on_theme(GObject*, GParamSpec*, gpointer data) {
    static_cast<MainWindow*>(data)->emit(WindowEventKind::theme_changed);
}

template <class F>
signal_connection connect_after(gpointer instance, const char* signal, F* callback, gpointer data) {
    return {instance, g_signal_connect_after(instance, signal, G_CALLBACK(callback), data)};
}

} // namespace

void connect_window_events(MainWindow& w) {
    gpointer win = w.window;
    w.signals.push_back(connect(win, "delete-event", &on_delete, &w));
    w.signals.push_back(connect(win, "destroy", &on_destroy, &w));
    w.signals.push_back(connect(win, "configure-event", &on_configure, &w));
    w.signals.push_back(connect(win, "notify::is-active", &on_active, &w));
    // After GtkWindow's handler, which records the new state for gtk_window_is_maximized.
    w.signals.push_back(connect_after(win, "window-state-event", &on_state, &w));
    w.signals.push_back(connect(win, "notify::visible", &on_visible, &w));
    w.signals.push_back(connect(win, "notify::scale-factor", &on_scale, &w));
    GtkSettings* settings = gtk_settings_get_default();
    w.signals.push_back(connect(settings, "notify::gtk-theme-name", &on_theme, &w));
    w.signals.push_back(
        connect(settings, "notify::gtk-application-prefer-dark-theme", &on_theme, &w));
}

} // namespace shell::gtk
