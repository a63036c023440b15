#pragma once
// Checks once more, downloads the offered package with progress events, has it verified and
// installed, then records the ready version and restarts.
#include "updater/updater_state.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <shell/app.h>
#include <string>

namespace korvel {

// min(99.0, downloaded / total * 100), or 50.0 when the total is absent or 0.
double download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

std::expected<void, std::string> install_update(shell::App& app, UpdaterState& state);

} // namespace korvel
