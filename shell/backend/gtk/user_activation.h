#pragma once
// A browser's transient user activation, for the whole window: what a page may do only right
// after the user clicked, touched or pressed a key in the window (open the print dialog, start
// a download that no chat document asked for). Each such input allows one of them.
#include <chrono>
#include <optional>

namespace shell::gtk {

struct MainWindow;

struct UserActivation {
    // The last input event that nothing has used yet.
    std::optional<std::chrono::steady_clock::time_point> unused_input;
};

// Records the window's button presses, touches and key presses (not Escape, which browsers do
// not count either).
void track_user_activation(MainWindow& w);
// True, once, when the user gave such input in the last 5 seconds.
bool use_user_activation(MainWindow& w);

} // namespace shell::gtk
