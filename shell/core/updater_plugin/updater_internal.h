#pragma once
// Core internals of the updater component shared with its plugin commands and tests.
#include <expected>
#include <shell/json.h>
#include <shell/semver.h>
#include <shell/updater.h>
#include <string>

namespace shell::detail {

// An updater from explicit settings (the JSON of the "updater" plugin settings).
std::expected<Updater, std::string> updater_build_from(const Json& settings,
                                                       const SemVer& current_version);

// Removes the package files that a run which ended mid-download left beside the update cache.
void remove_stale_downloads(App& app);

// The updater plugin's page commands ("plugin:updater|check", ...).
void register_updater_commands(App& app);

} // namespace shell::detail
