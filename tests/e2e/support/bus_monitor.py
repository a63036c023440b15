"""Watches the session bus as a monitor (it sees every message that matches its rules, whoever
it is for) and keeps what it saw, so a test can check what the client sent to other parties."""
import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class BusMonitor:
    def __init__(self, rules):
        self.seen = []  # (interface, member, unpacked body)
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self._bus.add_filter(self._filter)
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", (rules, 0)), None,
                            Gio.DBusCallFlags.NONE, 5000, None)

    def _filter(self, conn, message, incoming):
        if not incoming or message.get_message_type() not in (Gio.DBusMessageType.METHOD_CALL,
                                                              Gio.DBusMessageType.SIGNAL):
            return message  # the answer to BecomeMonitor among them
        body = message.get_body()
        self.seen.append((message.get_interface(), message.get_member(), body.unpack() if body else ()))
        # Dropped here: a monitor must never answer a call it sees (the bus would disconnect it).
        return None

    def members(self, member):
        return [body for _, m, body in self.seen if m == member]

    def close(self):
        self._bus.close_sync(None)
