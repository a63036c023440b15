/*
 * Builds a tray icon in steps that depend on each other: ask the session bus for a host, write the
 * icon as a PNG, create the indicator, then title, menu and scroll handler, and only at the end
 * make it active. GTK callbacks get raw pointers to the Tray or to one of its MenuEntry records
 * and turn signals into calls of the spec's on_menu and on_icon. The Tray owns all of these, so
 * its destructor has to drop the signal connections before anything they point to goes away.
 */
#include "tray.h"

#include "gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <vector>

namespace shell::gtk {

// One item's callback data. Held by unique_ptr, so its address stays the same while the entries
// vector grows.
struct MenuEntry {
    Tray* tray;
    std::string id;
};

struct Tray {
    detail::TraySpec spec;
    g_object_ptr<AppIndicator> indicator;
    GtkWidget* menu = nullptr; // one reference of ours
    std::vector<std::unique_ptr<MenuEntry>> entries;
    std::vector<signal_connection> signals;
    std::filesystem::path icon_file;

    ~Tray() {
        signals.clear();
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        std::error_code ec;
        if (!icon_file.empty()) std::filesystem::remove(icon_file, ec);
    }
};

// Tray is a complete type only here, so the deletion cannot be left to code that sees just the
// header.
void TrayDeleter::operator()(Tray* tray) const {
    delete tray;
}

namespace {

std::expected<void, std::string> require_status_host() {
    g_error error;
    auto bus = g_object_ptr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return std::unexpected("no session bus: " + error_text(error));
    // The bus daemon itself answers this, so a missing watcher gives false rather than an error;
    // waiting ends after 2000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out());
    if (!reply) return std::unexpected("cannot ask the session bus: " + error_text(error));
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned)
        return std::unexpected(std::string(
            "no StatusNotifier host on the session bus (org.kde.StatusNotifierWatcher)"));
    return {};
}

std::expected<std::filesystem::path, std::string>
write_icon(const WindowIcon& icon, const std::filesystem::path& dir, const std::string& name) {
    // The pixbuf reads this memory without checking, so the size must be exact: 32 by 32 needs
    // 4096 bytes. Widening width first keeps the product out of 32-bit arithmetic.
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != std::size_t(icon.width) * icon.height * 4)
        return std::unexpected(std::string("the tray icon has no pixels"));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
    auto path = dir / (name + ".png");
    // Borrows the pixels without copying (no destroy function), which holds because the pixbuf is
    // gone before icon; a row of 32 pixels is 128 bytes.
    auto pixbuf = g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    g_error error;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", error.out(), nullptr))
        return std::unexpected("cannot write the tray icon: " + error_text(error));
    return path;
}

void on_item(GtkMenuItem*, gpointer data) {
    auto* entry = static_cast<MenuEntry*>(data);
    if (entry->tray->spec.on_menu) entry->tray->spec.on_menu(entry->id);
}

void icon_event(Tray& tray, TrayIconEvent::Button button) {
    if (!tray.spec.on_icon) return;
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::click;
    event.button = button;
    event.state = TrayIconEvent::State::up;
    event.id = tray.spec.tray.id;
    tray.spec.on_icon(event);
}

void on_middle_click(GtkMenuItem*, gpointer data) {
    icon_event(*static_cast<Tray*>(data), TrayIconEvent::Button::middle);
}

// Only the id is passed on; the scroll amount and direction are dropped.
void on_scroll(AppIndicator*, gint, GdkScrollDirection, gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    if (!tray.spec.on_icon) return;
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::move;
    event.id = tray.spec.tray.id;
    tray.spec.on_icon(event);
}

void build_menu(Tray& tray) {
    tray.menu = gtk_menu_new();
    // A new menu has a floating reference; sinking it makes it ours, so the menu does not depend
    // on the indicator.
    g_object_ref_sink(tray.menu);
    for (const auto& item : tray.spec.tray.menu) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        auto entry = std::make_unique<MenuEntry>(MenuEntry{&tray, item.id});
        tray.signals.push_back(connect(widget, "activate", &on_item, entry.get()));
        tray.entries.push_back(std::move(entry));
        gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), widget);
    }
    // The middle click of SNI hosts activates this hidden item: the one click we can see.
    GtkWidget* secondary = gtk_menu_item_new_with_label("");
    tray.signals.push_back(connect(secondary, "activate", &on_middle_click, &tray));
    gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), secondary);
    gtk_widget_show_all(tray.menu);
    // show_all reveals this item too, so hiding must follow it.
    gtk_widget_hide(secondary);
    app_indicator_set_secondary_activate_target(tray.indicator.get(), secondary);
}

} // namespace

std::expected<TrayPtr, std::string> make_tray(detail::TraySpec spec,
                                              const std::filesystem::path& icon_dir) {
    if (auto host = require_status_host(); !host) return std::unexpected(host.error());
    TrayPtr tray(new Tray);
    tray->spec = std::move(spec);
    // Bound after the move, so b refers to the tray's own copy and not the emptied parameter.
    const auto& b = tray->spec.tray;
    std::string name = std::string(program_invocation_short_name) + "-" + b.id;
    std::string icon_name = "image-missing";
    if (b.icon) {
        // The process id keeps two running instances off each other's file: app-main and 4211 give
        // app-main-4211.png.
        auto file = write_icon(*b.icon, icon_dir,
                               name + "-" + std::to_string(static_cast<long>(::getpid())));
        if (!file) return std::unexpected(file.error());
        // Stored before the next step that can fail, so an early return also deletes the file.
        tray->icon_file = *file;
        icon_name = file->string();
    }
    tray->indicator = g_object_ptr<AppIndicator>::adopt(app_indicator_new(
        name.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!tray->indicator) return std::unexpected(std::string("cannot create the tray icon"));
    if (!tray->icon_file.empty())
        app_indicator_set_icon_theme_path(tray->indicator.get(),
                                          tray->icon_file.parent_path().c_str());
    set_tray_title(*tray, b.tooltip);
    build_menu(*tray);
    app_indicator_set_menu(tray->indicator.get(), GTK_MENU(tray->menu));
    tray->signals.push_back(
        connect(tray->indicator.get(), APP_INDICATOR_SIGNAL_SCROLL_EVENT, &on_scroll, tray.get()));
    // An indicator starts passive; going active last means hosts first show it with title and menu
    // in place.
    app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

void set_tray_title(Tray& tray, const std::string& text) {
    // SNI has no tooltip setter here; hosts show the title where a tooltip would be.
    app_indicator_set_title(tray.indicator.get(), text.c_str());
}

} // namespace shell::gtk
