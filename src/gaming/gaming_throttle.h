#pragma once
// The frame rate the chat page should aim for, from the main window's state, gaming mode and the
// page's idle report; kept in GamingState and announced as "korvel-gaming-throttle".
#include "updater/updater_state.h" // Locked<T>

#include <cstdint>
#include <memory>
#include <shell/app.h>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr std::string_view kGamingThrottleEvent = "korvel-gaming-throttle";

// Four independent locks. Only gaming_snapshot holds more than one, always in the order
// background, gamingMode, frameRate.
struct GamingState {
    Locked<std::uint32_t> frameRate{{}, 60};
    Locked<bool> gamingMode;
    Locked<bool> background;
    Locked<bool> uiIdle;
};

struct GamingThrottle {
    bool background = false;
    bool gamingMode = false;
    std::uint32_t frameRate = 60;

    friend bool operator==(const GamingThrottle&, const GamingThrottle&) = default;
};

std::shared_ptr<GamingState> make_gaming_state(bool gaming_mode);

// Recomputes from the main window (nothing without one), stores, and announces the snapshot.
void evaluate_gaming_throttle(shell::App& app, GamingState& state);
GamingThrottle gaming_snapshot(GamingState& state);
// Appends {"background":..,"gamingMode":..,"frameRate":..}.
void write_gaming_throttle_json(const GamingThrottle& throttle, std::string& out);

// Store one flag, then evaluate.
void set_gaming_ui_idle(shell::App& app, GamingState& state, bool idle);
void set_gaming_mode(shell::App& app, GamingState& state, bool gaming_mode);

} // namespace korvel
