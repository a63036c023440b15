/*
 * Derives a target frame rate from the main window's focus, visibility and minimised state
 * together with the gaming-mode and idle flags, then stores it and sends a snapshot to the pages.
 * Both setters store their flag first and then run the evaluation, which reads it back from the
 * shared state.
 */
#include "gaming/gaming_throttle.h"

#include "lib/main_window.h"

#include <mutex>
#include <shell/window.h>

namespace korvel {
namespace {

template <class T> T read(Locked<T>& field) {
    std::lock_guard lock(field.lock);
    return field.value;
}

template <class T> void store(Locked<T>& field, T value) {
    std::lock_guard lock(field.lock);
    field.value = value;
}

bool ask(const shell::Window& w, shell::WindowQuery q, bool when_failed) {
    auto answer = shell::main_window_query(w, q);
    return answer ? *answer : when_failed;
}

} // namespace

std::shared_ptr<GamingState> make_gaming_state(bool gaming_mode) {
    auto state = std::make_shared<GamingState>();
    // Set without the lock, as nothing else can hold the new state yet.
    state->gamingMode.value = gaming_mode;
    return state;
}

void evaluate_gaming_throttle(shell::App& app, GamingState& state) {
    // The window is questioned before any lock of the state is taken, because from another thread
    // each question waits for the main thread.
    auto window = shell::find_main_window(app, kMainWindowLabel);
    if (!window) return;
    // A question that fails counts towards the foreground.
    const bool focused = ask(*window, shell::WindowQuery::is_focused, true);
    const bool visible = ask(*window, shell::WindowQuery::is_visible, true);
    const bool minimised = ask(*window, shell::WindowQuery::is_minimised, false);
    // A visible window without focus already counts as background.
    const bool background = !(focused && visible) || minimised;

    const bool gaming = read(state.gamingMode);
    std::uint32_t rate = 60;
    if (background) {
        // An idle report does not outlive a trip to the background.
        store(state.uiIdle, false);
        // With gaming mode on, an unfocused window still on screen gets 8, a hidden or minimised
        // one 2. With it off the rate stays 60.
        if (gaming) rate = visible && !minimised ? 8 : 2;
    } else if (gaming && read(state.uiIdle)) {
        rate = 30;
    }
    store(state.background, background);
    store(state.frameRate, rate);

    std::string text;
    write_gaming_throttle_json(gaming_snapshot(state), text);
    (void)shell::emit_to_pages(app, kGamingThrottleEvent, std::move(text));
}

GamingThrottle gaming_snapshot(GamingState& state) {
    std::lock_guard b(state.background.lock);
    std::lock_guard g(state.gamingMode.lock);
    std::lock_guard f(state.frameRate.lock);
    return {state.background.value, state.gamingMode.value, state.frameRate.value};
}

void write_gaming_throttle_json(const GamingThrottle& t, std::string& out) {
    out += "{\"background\":";
    out += t.background ? "true" : "false";
    out += ",\"gamingMode\":";
    out += t.gamingMode ? "true" : "false";
    out += ",\"frameRate\":";
    out += std::to_string(t.frameRate);
    out += '}';
}

void set_gaming_ui_idle(shell::App& app, GamingState& state, bool idle) {
    // A report of true made in the background is cleared again by the evaluation that follows.
    store(state.uiIdle, idle);
    evaluate_gaming_throttle(app, state);
}

void set_gaming_mode(shell::App& app, GamingState& state, bool gaming_mode) {
    store(state.gamingMode, gaming_mode);
    evaluate_gaming_throttle(app, state);
}

} // namespace korvel
