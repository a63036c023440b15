// The main window's facts for the page API (sizes and positions in physical pixels, monitors,
// theme), the web view's inspector, and taking a tray icon away.
#include "gtk_backend.h"
#include "main_window.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace shell::gtk {
namespace {

// GTK reports logical units, and the scale turns them into physical pixels: 800 by 600 at scale 2
// gives 1600 by 1200.
Json size_json(int width, int height, int scale) {
    return {{"width", width * scale}, {"height", height * scale}};
}

Json position_json(int x, int y, int scale) {
    return {{"x", x * scale}, {"y", y * scale}};
}

// A missing monitor becomes JSON null, so callers need no check of their own. The factor is the
// monitor's own and may differ from the window's: a monitor at x 1920 with scale 2 is reported at
// 3840.
Json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    // model may be null, and the name is then JSON null instead of a string built from a null
    // pointer.
    return {{"name", model ? Json(model) : Json(nullptr)},
            {"size", size_json(geometry.width, geometry.height, scale)},
            {"position", position_json(geometry.x, geometry.y, scale)},
            {"workArea",
             {{"position", position_json(work.x, work.y, scale)},
              {"size", size_json(work.width, work.height, scale)}}},
            {"scaleFactor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(const MainWindow& w) {
    return gtk_widget_get_display(w.window);
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
    // Wayland names no primary monitor; the first one stands in.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // With no monitor attached this is null as well, which monitor_json() accepts.
    return primary ? primary : gdk_display_get_monitor(display, 0);
}

// A window that is not realized has no GdkWindow to locate, so the primary monitor is taken for
// it.
GdkMonitor* current_monitor(const MainWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    GdkDisplay* display = display_of(w);
    return gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_monitor(display);
}

// Dark if the application prefers it or the theme name contains "dark" in either case:
// "Adwaita-dark" gives dark, and plain "Adwaita" without the preference gives light.
std::string theme_of(const MainWindow& w) {
    GtkSettings* settings = gtk_widget_get_settings(w.window);
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    // g_object_get() hands over a copy of the name, which is freed below. It may be null, and the
    // theme is then judged by the preference alone.
    std::string theme = name ? name : "";
    g_free(name);
    std::transform(theme.begin(), theme.end(), theme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Dark variants carry it in their name ("Adwaita-dark", "Yaru-dark").
    return prefer_dark || theme.find("dark") != std::string::npos ? "dark" : "light";
}

// Stored on the web view as a flag: a non-null value means the inspector is open.
constexpr const char* devtools_key = "korvel-devtools-open";

// Also covers an inspector the user closes by hand. Without it the flag would stay set, and the
// next toggle would try to close instead of open.
void inspector_closed(WebKitWebInspector*, gpointer view) {
    g_object_set_data(G_OBJECT(view), devtools_key, nullptr);
}

} // namespace

// Answers one fact chosen by name; the type of the JSON value depends on the name, and an unknown
// name is an error. Sizes and positions of the window use its own scale factor.
std::expected<Json, std::string> GtkBackend::window_info_impl(std::string_view label,
                                                              std::string_view what) {
    auto* w = live_window(label);
    if (!w) return std::unexpected(std::string("window not found"));
    GtkWindow* window = GTK_WINDOW(w->window);
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    int scale = gtk_widget_get_scale_factor(w->window);
    if (what == "scale_factor") return static_cast<double>(scale);
    if (what == "inner_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        return size_json(width, height, scale);
    }
    if (what == "outer_size" || what == "outer_position") {
        // The frame extents include the window manager's decorations. Before the window is
        // realized there is no GdkWindow to ask, and GTK's own position and size are used.
        GdkRectangle frame{};
        if (gdk) {
            gdk_window_get_frame_extents(gdk, &frame);
        } else {
            gtk_window_get_position(window, &frame.x, &frame.y);
            gtk_window_get_size(window, &frame.width, &frame.height);
        }
        return what == "outer_size" ? size_json(frame.width, frame.height, scale)
                                    : position_json(frame.x, frame.y, scale);
    }
    if (what == "inner_position") {
        // The origin is where the content starts, so it differs from outer_position by the
        // decorations to the left and above.
        int x = 0, y = 0;
        if (gdk)
            gdk_window_get_origin(gdk, &x, &y);
        else
            gtk_window_get_position(window, &x, &y);
        return position_json(x, y, scale);
    }
    if (what == "is_fullscreen") return has_window_state(*w, GDK_WINDOW_STATE_FULLSCREEN);
    if (what == "is_always_on_top") return has_window_state(*w, GDK_WINDOW_STATE_ABOVE);
    // gboolean is an int. The comparison makes it a bool, so the page gets true or false and not 1
    // or 0.
    if (what == "is_decorated") return gtk_window_get_decorated(window) != FALSE;
    // GTK has one flag for both: a window that cannot be resized cannot be maximised.
    if (what == "is_resizable" || what == "is_maximizable")
        return gtk_window_get_resizable(window) != FALSE;
    if (what == "is_minimizable") return true;
    if (what == "is_closable") return gtk_window_get_deletable(window) != FALSE;
    if (what == "is_enabled") return gtk_widget_get_sensitive(w->window) != FALSE;
    if (what == "title") {
        // GTK gives null for a window without a title; the page gets an empty string.
        const char* title = gtk_window_get_title(window);
        return std::string(title ? title : "");
    }
    if (what == "theme") return theme_of(*w);
    if (what == "current_monitor") return monitor_json(current_monitor(*w));
    if (what == "primary_monitor") return monitor_json(primary_monitor(display_of(*w)));
    if (what == "available_monitors") {
        Json out = Json::array();
        GdkDisplay* display = display_of(*w);
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return out;
    }
    if (what == "cursor_position") {
        GdkSeat* seat = gdk_display_get_default_seat(display_of(*w));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // Stays at 0, 0 if the display has no seat or pointer. The scale is the window's, even
        // when the pointer is over a monitor with another one.
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        return position_json(x, y, scale);
    }
    return std::unexpected("unknown window fact " + std::string(what));
}

// Opens or closes the inspector depending on the flag kept on the view, so two calls in a row
// bring back the first state.
std::expected<void, std::string> GtkBackend::webview_action_impl(std::string_view label,
                                                                 std::string_view what) {
    auto* w = live_window(label);
    if (!w) return std::unexpected(std::string("window not found"));
    if (what != "toggle_devtools") return std::unexpected("unknown action " + std::string(what));
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
    GObject* view = G_OBJECT(w->view);
    if (g_object_get_data(view, devtools_key)) {
        webkit_web_inspector_close(inspector);
        // The "closed" handler clears the flag too; doing it here as well means the next toggle
        // does not depend on when that signal arrives.
        g_object_set_data(view, devtools_key, nullptr);
        return {};
    }
    // The inspector exists only once a page asked for it.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w->view), TRUE);
    // A second mark on the view keeps the handler from being connected again each time the
    // inspector is opened.
    if (!g_object_get_data(view, "korvel-devtools-watched")) {
        g_signal_connect(inspector, "closed", G_CALLBACK(inspector_closed), view);
        g_object_set_data(view, "korvel-devtools-watched", GINT_TO_POINTER(1));
    }
    webkit_web_inspector_show(inspector);
    g_object_set_data(view, devtools_key, GINT_TO_POINTER(1));
    return {};
}

// Erasing the entry destroys the Tray, and its item and menu with it. Removing the same id twice
// gives an error the second time.
std::expected<void, std::string> GtkBackend::remove_tray_impl(std::string_view id) {
    auto it = trays_.find(id);
    if (it == trays_.end()) return std::unexpected("no tray with the id " + std::string(id));
    trays_.erase(it);
    return {};
}

} // namespace shell::gtk
