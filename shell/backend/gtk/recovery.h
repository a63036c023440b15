#pragma once
// Bringing the page back. The window loads its own address again when the page's web process
// ended, and when a document of another origin came into the top frame (at once, then after a
// pause that doubles while it keeps happening). A load of its origin that failed for a network
// reason shows the window's own page and is retried by itself: when the network comes back,
// else after a pause that doubles; a certificate failure only by F5 or Ctrl+R, which reload the
// page at any time.
#include "gobject_ptr.h"

#include <chrono>
#include <optional>
#include <string>

namespace shell::gtk {

struct MainWindow;

struct PageRecovery {
    g_source_id pending; // the next load, while one waits
    std::string pending_uri;
    // The page lost (its process ended, another document came) again and again: how often in a
    // row, and when the window's address was last loaded again for it.
    int losses = 0;
    std::optional<std::chrono::steady_clock::time_point> reloaded_at;
    // Loads of the origin that failed since it was last reached, and the address to retry.
    int failures = 0;
    bool certificate_failed = false;
    std::string retry_uri;
    // The committed top-frame document is of the window's origin, in a live process.
    bool showing_page = false;
    // The reload key last left to the page; WebKit hands it back when the page did not use it.
    struct Key {
        guint32 time = 0;
        guint keyval = 0;
        guint16 keycode = 0;
        bool operator==(const Key&) const = default;
    } passed_key;
};

void connect_page_recovery(MainWindow& w);

} // namespace shell::gtk
