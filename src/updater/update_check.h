#pragma once
// One update check and what it records: the background loop, the focus task and the page's
// "check_update" share these.
#include "updater/updater_state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shell/app.h>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr std::chrono::milliseconds check_interval{300'000};
inline constexpr std::uint64_t focus_spacing_ms = 45'000;

// KORVEL_CHAT_DISABLE_UPDATES is exactly "1"; read afresh every time.
bool updates_disabled();

// When the last focus-triggered check started (ms since 1970); main thread only.
extern std::uint64_t last_focus_check_ms;

void update_check_loop(shell::App& app);
void update_check_task(shell::App& app);
void check_for_update(shell::App& app);

// The background check writes the cache after the progress event, "check_update" before it.
enum class CacheWrite { after_progress, before_progress };
void record_no_release(shell::App& app, UpdaterState* state, CacheWrite when);
void record_release(shell::App& app, UpdaterState* state, const std::string& version);

// Sees each step of record_no_release by name ("cache", "progress", "available"); tests set it
// to watch the order, which the file and the events alone cannot show.
using CheckStepTrace = std::function<void(std::string_view step)>;
void set_check_step_trace(CheckStepTrace trace);

} // namespace korvel
