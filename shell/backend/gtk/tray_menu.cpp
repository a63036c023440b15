/*
 * Builds a dbusmenu tree and a GtkMenu in the same loop, so order, text and enabled state agree.
 * Both forms of an item signal with a pointer to one shared MenuChoice, so a click in either ends
 * in choose() and passes the same id to on_choice. TrayMenu owns the choices along with both
 * forms, which keeps those pointers good for as long as the menu lives.
 */
#include "tray_menu.h"

#include "gobject_ptr.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace shell::gtk {

// Both signal handlers hold this by raw pointer, so each one is allocated on its own: its address
// stays put while the choices vector grows.
struct MenuChoice {
    TrayMenu* menu;
    std::string id;
};

struct TrayMenu {
    std::function<void(const std::string&)> on_choice;
    g_object_ptr<DbusmenuServer> server;
    g_object_ptr<DbusmenuMenuitem> root;
    GtkWidget* popup = nullptr; // one reference of ours
    std::vector<std::unique_ptr<MenuChoice>> choices;
    std::vector<signal_connection> signals;

    // The connections go first, while the entries, widgets and choices they refer to still exist.
    // Destroying the popup does not give up our own reference, hence the unref after it.
    ~TrayMenu() {
        signals.clear();
        if (popup) {
            gtk_widget_destroy(popup);
            g_object_unref(popup);
        }
    }
};

void TrayMenuDeleter::operator()(TrayMenu* menu) const {
    delete menu;
}

namespace {

void choose(MenuChoice& choice) {
    if (choice.menu->on_choice) choice.menu->on_choice(choice.id);
}

void on_dbus_item(DbusmenuMenuitem*, guint, gpointer data) {
    choose(*static_cast<MenuChoice*>(data));
}

void on_popup_item(GtkMenuItem*, gpointer data) {
    choose(*static_cast<MenuChoice*>(data));
}

// dbusmenu labels take "_" as the mnemonic mark; these items have no mnemonic.
std::string dbusmenu_label(const std::string& text) {
    // For example "a_b" goes out as "a__b", which the host shows as "a_b" again.
    std::string out;
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

} // namespace

TrayMenuPtr make_tray_menu(const std::vector<TrayMenuItem>& items,
                           std::function<void(const std::string&)> on_choice) {
    TrayMenuPtr menu(new TrayMenu);
    menu->on_choice = std::move(on_choice);
    menu->root = g_object_ptr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    menu->popup = gtk_menu_new();
    g_object_ref_sink(menu->popup);
    for (const auto& item : items) {
        auto choice = std::make_unique<MenuChoice>(MenuChoice{menu.get(), item.id});

        auto entry = g_object_ptr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                       dbusmenu_label(item.text).c_str());
        dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED,
                                            item.enabled);
        menu->signals.push_back(connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                        &on_dbus_item, choice.get()));
        dbusmenu_menuitem_child_append(menu->root.get(), entry.get());

        // This constructor reads no mnemonics, so the text goes in without the doubling.
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        menu->signals.push_back(connect(widget, "activate", &on_popup_item, choice.get()));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu->popup), widget);

        menu->choices.push_back(std::move(choice));
    }
    // On a GtkMenu this shows the items but not the menu itself, which stays closed until
    // popup_tray_menu.
    gtk_widget_show_all(menu->popup);
    menu->server = g_object_ptr<DbusmenuServer>::adopt(dbusmenu_server_new(kTrayMenuPath));
    dbusmenu_server_set_root(menu->server.get(), menu->root.get());
    return menu;
}

void popup_tray_menu(TrayMenu& menu, int x, int y) {
    if (menu.choices.empty()) return; // a page's tray without a menu: nothing to open
    GdkWindow* root = gdk_get_default_root_window();
    // The click happened in the host: the menu stands in a pointer release of its own, which
    // it takes its grab from.
    using event_ptr = g_handle<GdkEvent, gdk_event_free>;
    event_ptr trigger(gdk_event_new(GDK_BUTTON_RELEASE));
    // Freeing the event also drops a reference to its window, so it needs one of its own.
    trigger.get()->button.window = GDK_WINDOW(g_object_ref(root));
    trigger.get()->button.time = GDK_CURRENT_TIME;
    trigger.get()->button.button = GDK_BUTTON_SECONDARY;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
        gdk_event_set_device(trigger.get(), pointer);
    // A one-pixel anchor in root window coordinates: the menu's top left corner goes to (x, y)
    // where it fits.
    GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu.popup), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
}

} // namespace shell::gtk
