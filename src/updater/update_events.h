#pragma once
// The three update events, sent to every page. Delivery errors are dropped: pages that miss an
// event learn the state through the query commands.
#include "updater/updater_state.h"

#include <optional>
#include <shell/app.h>
#include <string_view>

namespace korvel {

void emit_update_available(shell::App& app, const std::optional<UpdateInfo>& info);
void emit_update_info(shell::App& app, std::string_view event, const std::string& version);
void emit_desktop_update_progress(shell::App& app,
                                  const std::optional<DesktopUpdateProgress>& progress);
void emit_install_progress(shell::App& app, const DesktopUpdateProgress& progress);
// "desktop-update-ready", then "update-available", both with the version.
void emit_update_ready(shell::App& app, const std::string& version);

} // namespace korvel
