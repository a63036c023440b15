// Loading, saving and announcing the desktop settings through the shell.
#include "config/desktop_config.h"

#include <shell/app.h>
#include <shell/store.h>

namespace korvel {

void save_desktop_config(shell::App& app, const DesktopConfig& config) {
    auto store = shell::store_open(app, desktop_config_file);
    if (!store) return;
    shell::store_set(*store, desktop_config_key, desktop_config_to_value(config));
    (void)shell::store_save(*store); // also cancels the autosave that the change scheduled
}

void emit_config(shell::App& app, const DesktopConfig& config) {
    std::string text;
    write_desktop_config_json(config, text);
    (void)shell::emit_to_pages(app, "config", std::move(text));
}

DesktopConfig load_desktop_config_at_start(shell::App& app) {
    DesktopConfig config; // the defaults, unless a stored record decodes
    if (auto store = shell::store_open(app, desktop_config_file)) {
        if (auto stored = shell::store_get(*store, desktop_config_key)) {
            if (auto decoded = desktop_config_from_value(*stored)) config = std::move(*decoded);
        }
    }
    if (config.firstLaunch) {
        config.firstLaunch = false;
        save_desktop_config(app, config);
    }
    return config;
}

} // namespace korvel
