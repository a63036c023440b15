// Start at login for the name the autostart plugin was registered with: the Run key on
// Windows, the XDG autostart folder elsewhere.
#include "app_impl.h"

#include <cstdlib>
#include <shell/autostart.h>

#ifdef _WIN32
#include "autostart/registry.h"
#else
#include "autostart/xdg_autostart.h"
#include "updater_plugin/appimage_install.h"
#endif

namespace shell {

#ifdef _WIN32

std::expected<void, std::string> autostart_enable(App& app) {
    auto exe = detail::windows_executable_path();
    if (!exe) return std::unexpected(exe.error());
    return detail::registry_autostart_enable(detail::system_registry(), app.autostart_name,
                                             detail::run_value_text(*exe, app.autostart_args));
}
std::expected<void, std::string> autostart_disable(App& app) {
    return detail::registry_autostart_disable(detail::system_registry(), app.autostart_name);
}
std::expected<bool, std::string> autostart_is_enabled(App& app) {
    return detail::registry_autostart_is_enabled(detail::system_registry(), app.autostart_name);
}

#else

namespace {
// The program file the session should start. Inside an AppImage the running file lives in a
// temporary mount, so the image itself is named instead; an APPIMAGE merely inherited from a
// parent names some other program and is not used.
std::expected<std::string, std::string> executable_path() {
    if (auto image = updater::running_appimage()) return image->string();
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return self.string();
}

// Writes the user's entry, switched on or off.
std::expected<void, std::string> write_entry(const App& app, bool on) {
    auto files = detail::xdg_autostart_files(app.autostart_name);
    if (!files) return std::unexpected(files.error());
    auto exe = executable_path();
    if (!exe) return std::unexpected(exe.error());
    return detail::xdg_autostart_set(*files, app.autostart_name,
                                     detail::desktop_exec_value(*exe, app.autostart_args), on);
}
} // namespace

std::expected<void, std::string> autostart_enable(App& app) {
    return write_entry(app, true);
}
std::expected<void, std::string> autostart_disable(App& app) {
    return write_entry(app, false);
}
std::expected<bool, std::string> autostart_is_enabled(App& app) {
    auto files = detail::xdg_autostart_files(app.autostart_name);
    if (!files) return std::unexpected(files.error());
    return detail::xdg_autostart_is_enabled(*files);
}

#endif

} // namespace shell
