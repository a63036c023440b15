/*
 * Runs the background checks and records what they find. The loop and the focus task both end in
 * check_for_update, which passes its result to record_no_release or record_release; these update
 * the shared state, the cache file and the pages.
 */
#include "updater/update_checks.h"

#include "updater/update_cache.h"
#include "updater/update_check.h"
#include "updater/update_events.h"

#include <mutex>
#include <shell/clock.h>
#include <shell/env.h>
#include <shell/task.h>
#include <shell/updater.h>

namespace korvel {

std::uint64_t last_focus_check_ms = 0;

namespace {
std::mutex trace_lock;
CheckStepTrace step_trace;

void trace(std::string_view step) {
    CheckStepTrace t;
    {
        // The hook is copied under the lock but called outside it, so a hook that itself calls
        // set_check_step_trace does not deadlock.
        std::lock_guard guard(trace_lock);
        t = step_trace;
    }
    if (t) t(step);
}
} // namespace

void set_check_step_trace(CheckStepTrace t) {
    std::lock_guard guard(trace_lock);
    step_trace = std::move(t);
}

bool updates_disabled() {
    auto value = shell::env_text("KORVEL_CHAT_DISABLE_UPDATES");
    return value && *value == "1";
}

void start_update_checks(const shell::AppHandle& app) {
    if (updates_disabled()) return;
    // Restored before the loop starts, so an old cached version cannot overwrite the result of the
    // first check.
    restore_cached_update(*app);
    shell::spawn_blocking_task(*app, "update_check_loop", [app] { update_check_loop(*app); });
}

void update_check_loop(shell::App& app) {
    // Each wait counts from the end of its check, however long that took; the loop ends with the
    // application, whose end cuts the wait short.
    do
        check_for_update(app);
    while (shell::sleep(check_interval));
}

void check_on_focus(const shell::AppHandle& app) {
    if (updates_disabled()) return;
    std::uint64_t now = shell::unix_millis(shell::utc_now());
    // Unsigned subtraction would wrap to a huge number if the clock went back, so that case counts
    // as 0 elapsed. With the last check at 100000, a focus at 140000 is 40000 ms later and is
    // ignored; one at 145000 starts a check.
    std::uint64_t elapsed = now > last_focus_check_ms ? now - last_focus_check_ms : 0;
    if (elapsed < focus_spacing_ms) return;
    // Set before the task is spawned, so the spacing counts from the start of a check and further
    // focus events do not queue more while it runs.
    last_focus_check_ms = now;
    shell::spawn_blocking_task(*app, "update_check_task", [app] { update_check_task(*app); });
}

void update_check_task(shell::App& app) {
    check_for_update(app);
}

void record_no_release(shell::App& app, UpdaterState* state, CacheWrite when) {
    // The state may be null; the cache and the events are still written then, and only the
    // in-memory fields are skipped.
    if (state) write_locked(state->available_version, std::optional<std::string>());
    auto write_cache = [&] {
        trace("cache");
        write_update_cache(app, std::nullopt);
    };
    if (when == CacheWrite::before_progress) write_cache();
    // A version waiting for its restart keeps its progress record.
    if (!state || !read_locked(state->ready_version)) {
        if (state) write_locked(state->progress, std::optional<DesktopUpdateProgress>());
        trace("progress");
        emit_desktop_update_progress(app, std::nullopt);
    }
    if (when == CacheWrite::after_progress) write_cache();
    trace("available");
    emit_update_available(app, std::nullopt);
}

void record_release(shell::App& app, UpdaterState* state, const std::string& version) {
    if (state) write_locked(state->available_version, std::optional<std::string>(version));
    write_update_cache(app, version);
    emit_update_info(app, "update-available", version);
}

void check_for_update(shell::App& app) {
    auto state = shell::get_managed_state<UpdaterState>(app);
    auto updater = shell::updater_build(app);
    // A failed build or check records nothing, so the last known result stays in the state, the
    // cache and the pages until a later check succeeds.
    if (!updater) return;
    auto found = shell::updater_check(*updater);
    if (!found) return;
    if (!*found)
        record_no_release(app, state.get(), CacheWrite::after_progress);
    else
        record_release(app, state.get(), (*found)->version);
}

} // namespace korvel
