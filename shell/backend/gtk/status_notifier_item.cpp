#include "status_notifier_item.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace shell::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node><interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewMenu"/>
  <signal name="NewToolTip"/>
  <signal name="NewIconThemePath"><arg name="icon_theme_path" type="s"/></signal>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface></node>)xml";

GDBusInterfaceInfo* item_interface() {
    // Parsed once and kept for the run: GDBus holds on to it while the object is registered.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    return node->interfaces[0];
}

GVariant* pixmaps_variant(const std::vector<TrayPixmap>& pixmaps) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& p : pixmaps) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(),
                                                    p.argb.size(), sizeof(std::uint8_t));
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(p.width),
                              static_cast<gint32>(p.height), bytes);
    }
    return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() {
    return pixmaps_variant({});
}

void on_registered(GObject* bus, GAsyncResult* result, gpointer) {
    g_error error;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out());
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        std::fprintf(stderr, "tray: the StatusNotifierWatcher refused the item: %s\n",
                     error_text(error).c_str());
}

std::string own_bus_name() {
    // The naming hosts expect: one name per process and item.
    static int count = 0;
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
           std::to_string(++count);
}

} // namespace

std::expected<void, std::string> require_status_notifier_watcher(GDBusConnection* bus) {
    g_error error;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out());
    if (!reply) return std::unexpected("cannot ask the session bus: " + error_text(error));
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned)
        return std::unexpected(std::string(
            "no StatusNotifier host on the session bus (org.kde.StatusNotifierWatcher)"));
    return {};
}

StatusNotifierItem::StatusNotifierItem(g_object_ptr<GDBusConnection> bus, ItemDescription item)
    : bus_(std::move(bus)), item_(std::move(item)), name_(own_bus_name()),
      cancel_(g_object_ptr<GCancellable>::adopt(g_cancellable_new())) {}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string>
StatusNotifierItem::create(g_object_ptr<GDBusConnection> bus, ItemDescription item) {
    std::unique_ptr<StatusNotifierItem> self(
        new StatusNotifierItem(std::move(bus), std::move(item)));
    static const GDBusInterfaceVTable vtable{
        &StatusNotifierItem::on_call, &StatusNotifierItem::on_get, nullptr, {}};
    g_error error;
    self->object_ = g_dbus_connection_register_object(self->bus_.get(), kItemPath, item_interface(),
                                                      &vtable, self.get(), nullptr, error.out());
    if (!self->object_) return std::unexpected("cannot serve the tray item: " + error_text(error));
    self->owner_ = g_bus_own_name_on_connection(self->bus_.get(), self->name_.c_str(),
                                                G_BUS_NAME_OWNER_FLAGS_NONE, &on_name,
                                                &on_name_lost, self.get(), nullptr);
    self->watch_ = g_bus_watch_name_on_connection(self->bus_.get(), kWatcherName,
                                                  G_BUS_NAME_WATCHER_FLAGS_NONE, &on_watcher,
                                                  &on_watcher_gone, self.get(), nullptr);
    return self;
}

StatusNotifierItem::~StatusNotifierItem() {
    g_cancellable_cancel(cancel_.get());
    if (watch_) g_bus_unwatch_name(watch_);
    if (owner_) g_bus_unown_name(owner_);
    if (object_) g_dbus_connection_unregister_object(bus_.get(), object_);
}

void StatusNotifierItem::set_tooltip(std::string text) {
    item_.tooltip = std::move(text);
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewToolTip",
                                  nullptr, nullptr);
}

void StatusNotifierItem::register_with_watcher() {
    // Both are needed: the watcher looks the item up under its name as soon as it is told.
    if (!name_owned_ || !watcher_present_) return;
    g_dbus_connection_call(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), &on_registered,
                           nullptr);
}

GVariant* StatusNotifierItem::property(const char* name) const {
    auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
    if (is("Category")) return g_variant_new_string("ApplicationStatus");
    if (is("Id")) return g_variant_new_string(item_.id.c_str());
    if (is("Title")) return g_variant_new_string(item_.title.c_str());
    if (is("Status")) return g_variant_new_string("Active");
    if (is("WindowId")) return g_variant_new_int32(0);
    if (is("IconPixmap")) return pixmaps_variant(item_.icon);
    if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return no_pixmaps();
    if (is("ToolTip"))
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), item_.tooltip.c_str(), "");
    // Activate is ours to handle (the toggle, then our own menu); hosts that show the dbusmenu
    // themselves do so on their right click.
    if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
    if (is("Menu")) return g_variant_new_object_path(item_.menu_path.c_str());
    // The icon travels as pixmaps; the names and the theme path stay empty.
    return g_variant_new_string("");
}

void StatusNotifierItem::on_call(GDBusConnection*, const char*, const char*, const char*,
                                 const char* method, GVariant* params,
                                 GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    std::optional<ItemClick> click;
    if (std::strcmp(method, "Activate") == 0) click = ItemClick::activate;
    if (std::strcmp(method, "SecondaryActivate") == 0) click = ItemClick::secondary;
    if (std::strcmp(method, "ContextMenu") == 0) click = ItemClick::context_menu;
    gint32 x = 0, y = 0;
    if (click) g_variant_get(params, "(ii)", &x, &y);
    // Answered first (the invocation owns the parameters): the click may take a while.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Scroll: nothing here scrolls.
    if (click && self->item_.on_click) self->item_.on_click(*click, x, y);
}

GVariant* StatusNotifierItem::on_get(GDBusConnection*, const char*, const char*, const char*,
                                     const char* name, GError**, gpointer data) {
    return static_cast<StatusNotifierItem*>(data)->property(name);
}

void StatusNotifierItem::on_name(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->name_owned_ = true;
    self->register_with_watcher();
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const char*, gpointer data) {
    static_cast<StatusNotifierItem*>(data)->name_owned_ = false;
}

void StatusNotifierItem::on_watcher(GDBusConnection*, const char*, const char*, gpointer data) {
    // Also a watcher that comes back (a panel restarted): it has forgotten the item.
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->watcher_present_ = true;
    self->register_with_watcher();
}

void StatusNotifierItem::on_watcher_gone(GDBusConnection*, const char*, gpointer data) {
    static_cast<StatusNotifierItem*>(data)->watcher_present_ = false;
}

} // namespace shell::gtk
