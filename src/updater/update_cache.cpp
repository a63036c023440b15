/*
 * Keeps the last reported newer version in a store file and brings it back at start.
 * write_update_cache replaces the whole record after a check, and restore_cached_update decodes
 * it, compares it with the running version and either announces it or clears it. A store that
 * cannot be opened leaves things as they are.
 */
#include "updater/update_cache.h"

#include "updater/desktop_version.h"
#include "updater/update_events.h"
#include "updater/updater_state.h"

#include <shell/semver.h>
#include <shell/store.h>

namespace korvel {
namespace {
constexpr const char* cache_file = "korvel-update-cache.json";
constexpr const char* cache_key = "available";
} // namespace

std::string current_version_text(const shell::App& app) {
    return shell::semver_to_string(shell::package_version(app));
}

// Both strings are required, though restore_cached_update uses only the first; other members of an
// object are ignored.
std::optional<UpdateCache> decode_update_cache(const shell::Json& value) {
    if (value.is_object()) {
        auto a = value.find("availableVersion");
        auto o = value.find("observedFromVersion");
        if (a == value.end() || o == value.end() || !a->is_string() || !o->is_string())
            return std::nullopt;
        return UpdateCache{a->get<std::string>(), o->get<std::string>()};
    }
    // In the list form the available version comes first and the version it was observed from
    // second.
    if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string())
        return UpdateCache{value[0].get<std::string>(), value[1].get<std::string>()};
    return std::nullopt;
}

void write_update_cache(shell::App& app, const std::optional<std::string>& version) {
    std::string current = current_version_text(app);
    // With 1.6.0-korvel.5 running, a reported korvel.6 is stored, while korvel.5, korvel.4 or no
    // version stores the empty text. The record is written either way, so an older entry does not
    // linger.
    std::string stored = version && is_newer_version(*version, current) ? *version : "";
    auto store = shell::store_open(app, cache_file);
    if (!store) return;
    shell::Json record = shell::Json::object();
    record["availableVersion"] = stored;
    record["observedFromVersion"] = current;
    shell::store_set(*store, cache_key, std::move(record));
    (void)shell::store_save(*store);
}

void restore_cached_update(shell::App& app) {
    auto state = shell::get_managed_state<UpdaterState>(app);
    if (!state) return;
    std::optional<UpdateCache> cache;
    if (auto store = shell::store_open(app, cache_file))
        if (auto value = shell::store_get(*store, cache_key)) cache = decode_update_cache(*value);
    // The empty text must stop here: it does not parse, so is_newer_version would compare texts,
    // find them different and call it newer.
    if (!cache || cache->available_version.empty()) return;
    // The program may have been updated since the record was written, so the comparison uses the
    // version running now. A cached korvel.6 is cleared once korvel.6 itself runs.
    if (is_newer_version(cache->available_version, current_version_text(app))) {
        write_locked(state->available_version,
                     std::optional<std::string>(cache->available_version));
        emit_update_info(app, "update-available", cache->available_version);
    } else {
        write_update_cache(app, std::nullopt);
    }
}

} // namespace korvel
