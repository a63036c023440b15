/*
 * Builds a tray icon from a spec by joining a menu and a StatusNotifierItem on the session bus.
 * make_tray() checks the bus and the watcher first, then wires the callbacks; later clicks go
 * through on_click() to the icon hook and the menu, and menu choices go to the menu hook.
 */
#include "gtk_tray.h"

#include "gobject_ptr.h"
#include "status_notifier_item.h"
#include "tray_menu.h"

#include <cerrno>

namespace shell::gtk {

// Members are destroyed in reverse order: the item goes first, while the menu and spec that its
// click callback uses still exist.
struct Tray {
    detail::TraySpec spec;
    TrayMenuPtr menu;
    std::unique_ptr<StatusNotifierItem> item;
};

// Defined here because Tray is an incomplete type for users of the header.
void TrayDeleter::operator()(Tray* tray) const {
    delete tray;
}

namespace {

TrayIconEvent::Button button_of(ItemClick click) {
    switch (click) {
    case ItemClick::activate:
        return TrayIconEvent::Button::left;
    case ItemClick::secondary:
        return TrayIconEvent::Button::middle;
    case ItemClick::context_menu:
        break;
    }
    return TrayIconEvent::Button::right;
}

void on_click(Tray& tray, ItemClick click, int x, int y) {
    if (tray.spec.on_icon) {
        // A host reports a finished click: the button's release over the icon.
        TrayIconEvent event;
        event.kind = TrayIconEvent::Kind::click;
        event.button = button_of(click);
        event.state = TrayIconEvent::State::up;
        event.id = tray.spec.tray.id;
        event.x = x;
        event.y = y;
        tray.spec.on_icon(event);
    }
    // As on Windows, the left release opens the menu too, after the icon hook has had it; the
    // middle one does not.
    if (click != ItemClick::secondary) popup_tray_menu(*tray.menu, x, y);
}

} // namespace

std::expected<TrayPtr, std::string> make_tray(detail::TraySpec spec) {
    g_error error;
    auto bus = g_object_ptr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return std::unexpected("no session bus: " + error_text(error));
    if (auto watcher = require_status_notifier_watcher(bus.get()); !watcher)
        return std::unexpected(watcher.error());

    // The callbacks below keep the raw address. It stays valid when the TrayPtr is moved, since
    // the Tray itself stays in place on the heap.
    TrayPtr tray(new Tray);
    tray->spec = std::move(spec);
    const auto& b = tray->spec.tray;
    tray->menu = make_tray_menu(b.menu, [t = tray.get()](const std::string& id) {
        if (t->spec.on_menu) t->spec.on_menu(id);
    });
    ItemDescription item;
    item.id = std::string(program_invocation_short_name) + "-" + b.id;
    item.title = b.tooltip;
    item.tooltip = b.tooltip;
    item.menu_path = kTrayMenuPath;
    // Without an icon the host shows its own placeholder.
    if (b.icon) item.icon = tray_pixmaps(*b.icon);
    item.on_click = [t = tray.get()](ItemClick click, int x, int y) { on_click(*t, click, x, y); };
    auto served = StatusNotifierItem::create(std::move(bus), std::move(item));
    // Returning here also frees the half-built tray and its menu.
    if (!served) return std::unexpected(served.error());
    tray->item = std::move(*served);
    return tray;
}

void set_tray_tooltip_text(Tray& tray, std::string text) {
    tray.item->set_tooltip(std::move(text));
}

} // namespace shell::gtk
