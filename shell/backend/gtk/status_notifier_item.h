#pragma once
// A StatusNotifierItem served over GDBus (org.kde.StatusNotifierItem at /StatusNotifierItem,
// under a name of its own), registered with the StatusNotifierWatcher and again whenever a
// watcher appears. The host's clicks come back as calls: Activate (left), SecondaryActivate
// (middle), ContextMenu (right, from hosts that do not show the dbusmenu themselves).
#include "gobject_ptr.h"
#include "tray_pixmaps.h"

#include <expected>
#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <vector>

namespace shell::gtk {

enum class ItemClick { activate, secondary, context_menu };

struct ItemDescription {
    std::string id;
    std::string title;
    std::string tooltip;
    std::string menu_path; // the dbusmenu object of the item's menu
    std::vector<TrayPixmap> icon;
    std::function<void(ItemClick, int x, int y)> on_click;
};

class StatusNotifierItem {
  public:
    static std::expected<std::unique_ptr<StatusNotifierItem>, std::string>
    create(g_object_ptr<GDBusConnection> bus, ItemDescription item);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
    ~StatusNotifierItem();

    // Changes the tooltip and tells the hosts (NewToolTip).
    void set_tooltip(std::string text);

  private:
    StatusNotifierItem(g_object_ptr<GDBusConnection> bus, ItemDescription item);
    void register_with_watcher();
    GVariant* property(const char* name) const;

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError**, gpointer self);
    static void on_name(GDBusConnection*, const char*, gpointer self);
    static void on_name_lost(GDBusConnection*, const char*, gpointer self);
    static void on_watcher(GDBusConnection*, const char*, const char*, gpointer self);
    static void on_watcher_gone(GDBusConnection*, const char*, gpointer self);

    g_object_ptr<GDBusConnection> bus_;
    ItemDescription item_;
    std::string name_;
    guint object_ = 0;
    guint owner_ = 0;
    guint watch_ = 0;
    bool name_owned_ = false;
    bool watcher_present_ = false;
    g_object_ptr<GCancellable> cancel_;
};

// The clear failure when nothing on the session bus would show the item.
std::expected<void, std::string> require_status_notifier_watcher(GDBusConnection* bus);

} // namespace shell::gtk
