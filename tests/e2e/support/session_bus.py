"""Fakes on the session bus: a StatusNotifierWatcher (so the tray has a host, and a test can
click the item, read and click its menu, and see its change signals) and a notification daemon
that records what it is shown."""
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

NOTIFY_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>"""


class SessionBusFakes:
    def __init__(self, watcher=True, notifications=True):
        self.items = []  # (bus name, object path) of registered tray items
        self.item_signals = []  # names of the signals the items sent (NewToolTip, ...)
        self.notifications = []
        self.capabilities = ["body"]  # what the notification daemon says it renders
        self._owners = {}
        self.loop = GLib.MainLoop()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        if watcher:
            self._serve(WATCHER_XML, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", self._watcher)
        if notifications:
            self._serve(NOTIFY_XML, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", self._notify)
        self.bus.signal_subscribe(None, "org.kde.StatusNotifierItem", None, None, None,
                                  Gio.DBusSignalFlags.NONE,
                                  lambda *args: self.item_signals.append(args[4]))
        threading.Thread(target=self.loop.run, daemon=True).start()

    def _serve(self, xml, path, name, handler):
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        self.bus.register_object(path, info, handler, self._property, None)
        self._own(name)

    def _own(self, name):
        self._owners[name] = Gio.bus_own_name_on_connection(self.bus, name, Gio.BusNameOwnerFlags.NONE, None, None)

    def restart_watcher(self):
        """The watcher leaves the bus (forgetting its items) and comes back, as a restarted panel does."""
        name = "org.kde.StatusNotifierWatcher"
        # The bus tells everyone that the name is gone before it tells them of its new owner: once
        # that word reaches this connection too, the watcher is gone for every client.
        gone = threading.Event()
        subscription = self.bus.signal_subscribe(
            "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", name,
            Gio.DBusSignalFlags.NONE, lambda *args: args[5].unpack()[2] == "" and gone.set())
        try:
            Gio.bus_unown_name(self._owners.pop(name))
            self.items.clear()
            if not gone.wait(10):
                raise TimeoutError(f"{name} did not leave the bus")
        finally:
            self.bus.signal_unsubscribe(subscription)
        self._own(name)

    def _property(self, conn, sender, path, iface, name):
        values = {"RegisteredStatusNotifierItems": GLib.Variant("as", [f"{s}{p}" for s, p in self.items]),
                  "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                  "ProtocolVersion": GLib.Variant("i", 0)}
        return values.get(name)

    def _watcher(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            arg = params.unpack()[0]
            self.items.append((sender, arg) if arg.startswith("/") else (arg, "/StatusNotifierItem"))
        invocation.return_value(None)

    def _notify(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, _, icon, summary, body, _, _, _ = params.unpack()
            self.notifications.append({"app": app, "summary": summary, "body": body, "icon": icon})
            invocation.return_value(GLib.Variant("(u)", (len(self.notifications),)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (list(self.capabilities),)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e", "korvel", "1", "1.2")))
        else:
            invocation.return_value(None)

    def tray_menu(self, index=0):
        """[(id, label, enabled, visible)] of the registered item's menu."""
        name, path = self.items[index]
        menu_path = self._get(name, path, "org.kde.StatusNotifierItem", "Menu")
        layout = self.bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), None,
                                    Gio.DBusCallFlags.NONE, 5000, None).unpack()[1]
        entries = []
        for child in layout[2]:
            cid, props, _ = child
            entries.append((cid, props.get("label", ""), props.get("enabled", True), props.get("visible", True)))
        return name, menu_path, entries

    def tray_property(self, prop, index=0):
        name, path = self.items[index]
        return self._get(name, path, "org.kde.StatusNotifierItem", prop)

    def tray_title(self, index=0):
        return self.tray_property("Title", index)

    def tray_tooltip(self, index=0):
        """The tooltip's title text (ToolTip is (icon name, icon pixmaps, title, description))."""
        return self.tray_property("ToolTip", index)[2]

    def tray_call(self, method, index=0, x=10, y=10):
        """A host's click on the item: Activate (left), SecondaryActivate (middle), ContextMenu (right)."""
        name, path = self.items[index]
        self.bus.call_sync(name, path, "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (x, y)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)

    def click_menu(self, label, index=0):
        name, menu_path, entries = self.tray_menu(index)
        cid = next(e[0] for e in entries if e[1] == label)
        try:
            self.bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                               GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("i", 0), 0)), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error as error:
            if "NoReply" not in str(error):  # an item that ends the client may not answer
                raise

    def _get(self, name, path, iface, prop):
        return self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (iface, prop)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    def close(self):
        self.loop.quit()
