#include "desktop.h"

#include "gobject_ptr.h"
#include "gtk_backend.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <libnotify/notify.h>
#include <memory>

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

namespace {

bool daemon_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = g_list_find_custom(caps, "body-markup", [](gconstpointer a, gconstpointer b) {
                      return g_strcmp0(static_cast<const char*>(a), static_cast<const char*>(b));
                  }) != nullptr;
    g_list_free_full(caps, g_free);
    return markup;
}

} // namespace

std::expected<void, std::string> show_desktop_notification(const detail::NotificationSpec& spec) {
    if (!notify_is_initted() && !notify_init(spec.app_name.c_str()))
        return std::unexpected(std::string("cannot start the notification client"));
    notify_set_app_name(spec.app_name.c_str());
    // A daemon that reads markup in the body would turn a page's text into links and images:
    // escaped, it shows exactly as written. The summary is plain text by the protocol.
    g_string body;
    if (!spec.body.empty())
        body = g_string(daemon_reads_body_markup() ? g_markup_escape_text(spec.body.c_str(), -1)
                                                   : g_strdup(spec.body.c_str()));
    auto note = g_object_ptr<NotifyNotification>::adopt(notify_notification_new(
        spec.title.c_str(), body.get(), spec.icon.empty() ? nullptr : spec.icon.c_str()));
    // Ties the notification to the installed desktop entry (its name and icon).
    notify_notification_set_hint_string(note.get(), "desktop-entry", spec.app_id.c_str());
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

namespace {

// A file manager that is started for the call may take a while to answer.
constexpr int kShowItemsTimeoutMs = 20000;

struct PendingReveal {
    GtkBackend* backend;
    std::vector<std::filesystem::path> items;
    detail::Done done;
};

void reveal_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
    g_error error;
    if (GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out())) {
        g_variant_unref(reply);
        return pending->done({});
    }
    // No file manager on the bus, or it failed: the folders at least.
    detail::open_item_folders(*pending->backend, pending->items, pending->done);
}

} // namespace

// The freedesktop file-manager interface selects the items in their folders; without it the
// folders are opened.
void GtkBackend::reveal_items_impl(std::vector<std::filesystem::path> items, detail::Done done) {
    std::vector<std::string> uris;
    for (const auto& item : items) {
        g_string uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
        if (!uri) return detail::open_item_folders(*this, items, done);
        uris.emplace_back(uri.get());
    }
    auto bus =
        g_object_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return detail::open_item_folders(*this, items, done);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris)
        g_variant_builder_add(&list, "s", uri.c_str());
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(ass)", &list, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &reveal_answered,
                           new PendingReveal{this, std::move(items), std::move(done)});
}

// The program's name (the Wayland application id, the instance half of WM_CLASS) before GTK
// starts, and the class half of WM_CLASS after, as GTK sets its own then: both name the
// installed desktop entry, so the desktop ties the window to its launcher.
void GtkBackend::set_application_id(std::string_view identifier) {
    application_id_ = identifier;
    g_set_prgname(application_id_.c_str());
}

void GtkBackend::apply_application_id() const {
    if (!application_id_.empty()) gdk_set_program_class(application_id_.c_str());
}

} // namespace shell::gtk
