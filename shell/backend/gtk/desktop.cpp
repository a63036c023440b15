/*
 * Hands three kinds of request to the Linux desktop: opening a target, showing a notification and
 * setting a launcher badge. Each function stands alone and returns an error text when the library
 * call fails.
 */
#include "desktop.h"

#include "gobject_ptr.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace shell::gtk {

std::expected<void, std::string> open_with_default_handler(std::string_view target) {
    std::string text(target);
    std::string uri;
    // Text with a scheme is passed on unchanged; anything else is taken as a path.
    if (g_uri_peek_scheme(text.c_str())) {
        uri = text;
    } else {
        // A folder or file path: its file:// URI, so the file manager (or the file's
        // handler) opens it.
        std::error_code ec;
        // g_filename_to_uri accepts only absolute paths; it also escapes, so a space becomes %20.
        auto path = std::filesystem::absolute(text, ec);
        if (ec) return std::unexpected(ec.message());
        g_error error;
        g_string converted(g_filename_to_uri(path.c_str(), nullptr, error.out()));
        if (!converted) return std::unexpected(error_text(error));
        uri = converted.get();
    }
    g_error error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out()))
        return std::unexpected(error_text(error));
    return {};
}

std::expected<void, std::string> show_desktop_notification(const detail::NotificationSpec& spec) {
    // The client is started once per process; later calls skip this and only set the name again.
    if (!notify_is_initted() && !notify_init(spec.app_id.c_str()))
        return std::unexpected(std::string("cannot start the notification client"));
    notify_set_app_name(spec.app_id.c_str());
    // An empty body or icon goes in as null, which means none.
    auto note = g_object_ptr<NotifyNotification>::adopt(
        notify_notification_new(spec.title.c_str(), spec.body.empty() ? nullptr : spec.body.c_str(),
                                spec.icon.empty() ? nullptr : spec.icon.c_str()));
    g_error error;
    if (!notify_notification_show(note.get(), error.out()))
        return std::unexpected(error_text(error, "the notification could not be shown"));
    return {};
}

std::expected<void, std::string> send_launcher_badge(std::optional<std::int64_t> count,
                                                     std::string_view desktop_file) {
    g_error error;
    auto bus = g_object_ptr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return std::unexpected("no session bus: " + error_text(error));
    // g_variant_new below consumes the builder and the signal call takes the floating result, so
    // neither is freed here.
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // No count sends 0 with count-visible false, which asks for no badge; a count of 0 sends the
    // same number with count-visible true.
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&props, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    std::string app_uri = "application://" + std::string(desktop_file);
    // Fire and forget: launchers that listen pick it up, nobody answers.
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, "/com/canonical/unity/launcherentry",
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &props),
                                       error.out()))
        return std::unexpected(error_text(error));
    return {};
}

} // namespace shell::gtk
