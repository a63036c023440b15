/*
 * Turns update records into JSON and sends them to the pages under their event names. The public
 * functions all end in emit, which ignores the delivery result. None of them touches the shared
 * state, so callers store a change before announcing it.
 */
#include "updater/update_events.h"

#include "updater/update_json.h"

namespace korvel {
namespace {
void emit(shell::App& app, std::string_view event, std::string payload) {
    (void)shell::emit_to_pages(app, event, std::move(payload));
}
} // namespace

// Used with no info, this sends null, which tells pages that no update is offered.
void emit_update_available(shell::App& app, const std::optional<UpdateInfo>& info) {
    emit(app, "update-available", write_update_info_json(info));
}

// The caller picks the event name; the payload has the same form for each.
void emit_update_info(shell::App& app, std::string_view event, const std::string& version) {
    emit(app, event, write_update_info_json(UpdateInfo{version}));
}

void emit_desktop_update_progress(shell::App& app,
                                  const std::optional<DesktopUpdateProgress>& progress) {
    emit(app, "desktop-update-progress", write_progress_json(progress));
}

void emit_install_progress(shell::App& app, const DesktopUpdateProgress& progress) {
    emit_desktop_update_progress(app, progress);
}

void emit_update_ready(shell::App& app, const std::string& version) {
    emit_update_info(app, "desktop-update-ready", version);
    emit_update_info(app, "update-available", version);
}

} // namespace korvel
