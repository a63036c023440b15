#pragma once
// The desktop settings: the record, its two JSON forms, its decoding, the live record behind one
// lock, saving it under "config" in "desktop-config.json" and the "config" event.
#include <cstdint>
#include <expected>
#include <mutex>
#include <shell/json.h>
#include <string>
#include <string_view>

namespace shell {
struct App;
}

namespace korvel {

struct WindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool isMaximised = false;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// Fields in their binding order: the compact text and the array form follow it.
struct DesktopConfig {
    bool firstLaunch = true;
    bool customFrame = true;
    bool minimiseToTray = true;
    bool startMinimisedToTray = false;
    bool spellchecker = true;
    bool hardwareAcceleration = true;
    bool gamingMode = true;
    std::string lastLaunchedDesktopVersion;
    WindowState windowState;

    friend bool operator==(const DesktopConfig&, const DesktopConfig&) = default;
};

inline constexpr std::string_view desktop_config_file = "desktop-config.json";
inline constexpr std::string_view desktop_config_key = "config";

// Strict decoding of the object form (unknown keys skipped, all nine required) or the array
// form (exactly nine elements in order). One bad field fails the whole record.
std::expected<DesktopConfig, std::string> desktop_config_from_value(const shell::Json& value);
std::expected<WindowState, std::string> window_state_from_value(const shell::Json& value);

// Compact text in declared order, no white space; appended to `out`.
void write_desktop_config_json(const DesktopConfig& config, std::string& out);

// Member writers: each appends one `"key":value`, preceded by a comma unless `first`.
void write_bool_field(std::string& out, std::string_view key, bool value, bool first);
void write_last_launched_version_field(std::string& out, std::string_view value, bool first);
void write_window_state_field(std::string& out, const WindowState& state, bool first);

// Value form: generic JSON objects, so their keys come out in byte order in the settings file.
shell::Json desktop_config_to_value(const DesktopConfig& config);
shell::Json window_state_to_value(const WindowState& state);

// The live record, placed once into the managed state.
struct LiveDesktopConfig {
    std::mutex lock;
    DesktopConfig value;
};

DesktopConfig current_desktop_config(LiveDesktopConfig& live);
void replace_desktop_config(LiveDesktopConfig& live, DesktopConfig config);

// Stores the record under "config" and writes the file at once; every error is ignored.
void save_desktop_config(shell::App& app, const DesktopConfig& config);

// Sends "config" with the compact text to every page; every error is ignored.
void emit_config(shell::App& app, const DesktopConfig& config);

// The starting record of setup: the stored one, or the defaults when the store cannot be
// opened, holds no "config" or holds one that does not decode. A record that still says
// firstLaunch is switched to false and saved; the result always has firstLaunch false.
DesktopConfig load_desktop_config_at_start(shell::App& app);

} // namespace korvel
