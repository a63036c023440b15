#pragma once
// The update cache: the newest version a check reported, kept across restarts in
// "korvel-update-cache.json" under "available". Every failure is silent.
#include <optional>
#include <shell/app.h>
#include <shell/json.h>
#include <string>

namespace korvel {

struct UpdateCache {
    std::string available_version;
    std::string observed_from_version;
};

// An object with both members as strings, or a list of exactly two strings; else none.
std::optional<UpdateCache> decode_update_cache(const shell::Json& value);

// Stores the version when it orders after the running one, else the empty text.
void write_update_cache(shell::App& app, const std::optional<std::string>& version);

// At start: brings back a cached version that is still newer, or clears one that is not.
void restore_cached_update(shell::App& app);

// The running version's text ("1.6.0-korvel.5").
std::string current_version_text(const shell::App& app);

} // namespace korvel
