// Start at login for the name the autostart plugin was registered with: the Run key on
// Windows, the XDG autostart folder elsewhere.
#include "app_impl.h"

#include <cstdlib>
#include <shell/autostart.h>

#ifdef _WIN32
#include "autostart/registry.h"
#else
#include "autostart/xdg_autostart.h"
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
// temporary mount, so the image itself is named instead.
std::expected<std::string, std::string> executable_path() {
    if (const char* image = std::getenv("APPIMAGE"); image && image[0] == '/')
        return std::string(image);
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return self.string();
}
} // namespace

std::expected<void, std::string> autostart_enable(App& app) {
    auto file = detail::xdg_autostart_file(app.autostart_name);
    if (!file) return std::unexpected(file.error());
    auto exe = executable_path();
    if (!exe) return std::unexpected(exe.error());
    return detail::xdg_autostart_enable(*file, app.autostart_name,
                                        detail::desktop_exec_value(*exe, app.autostart_args));
}
std::expected<void, std::string> autostart_disable(App& app) {
    auto file = detail::xdg_autostart_file(app.autostart_name);
    if (!file) return std::unexpected(file.error());
    return detail::xdg_autostart_disable(*file);
}
std::expected<bool, std::string> autostart_is_enabled(App& app) {
    auto file = detail::xdg_autostart_file(app.autostart_name);
    if (!file) return std::unexpected(file.error());
    return detail::xdg_autostart_is_enabled(*file);
}

#endif

} // namespace shell
