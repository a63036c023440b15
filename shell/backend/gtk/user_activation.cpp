/*
 * Keeps one time stamp per window: the input handlers set it and use_user_activation takes it
 * away. The handlers only watch, returning FALSE so that the event still reaches the page.
 */
#include "user_activation.h"

#include "main_window.h"

namespace shell::gtk {
namespace {

constexpr std::chrono::seconds kActivationLifetime{5};

void note_input(MainWindow& w) {
    // A newer input replaces an unused one, so two clicks in a row still allow one use.
    w.activation.unused_input = std::chrono::steady_clock::now();
}

// Before the view's own handlers, which take the event.
gboolean on_button(GtkWidget*, GdkEventButton*, gpointer data) {
    note_input(*static_cast<MainWindow*>(data));
    return FALSE;
}

gboolean on_touch(GtkWidget*, GdkEventTouch* e, gpointer data) {
    if (e->type == GDK_TOUCH_BEGIN) note_input(*static_cast<MainWindow*>(data));
    return FALSE;
}

// Keys reach the window before its focused child.
gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
    if (e->keyval != GDK_KEY_Escape) note_input(*static_cast<MainWindow*>(data));
    return FALSE;
}

} // namespace

void track_user_activation(MainWindow& w) {
    w.signals.push_back(connect(w.view, "button-press-event", &on_button, &w));
    w.signals.push_back(connect(w.view, "touch-event", &on_touch, &w));
    w.signals.push_back(connect(w.window, "key-press-event", &on_key, &w));
}

bool use_user_activation(MainWindow& w) {
    // The stamp is cleared even when it is too old. After a click 3 seconds ago the first call
    // returns true and the next false.
    auto input = std::exchange(w.activation.unused_input, std::nullopt);
    return input && std::chrono::steady_clock::now() - *input <= kActivationLifetime;
}

} // namespace shell::gtk
