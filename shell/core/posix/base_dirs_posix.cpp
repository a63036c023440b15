// Linux: the XDG base folders, the user folders of user-dirs.dirs, and the app's own folders.
#include "command_groups/base_dirs.h"
#include "posix/xdg.h"

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace shell::detail {
namespace {

using Folder = std::expected<std::filesystem::path, std::string>;

std::string unknown() {
    return "unknown path";
}

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return std::filesystem::path(v);
    return std::nullopt;
}

Folder home() {
    const char* h = std::getenv("HOME");
    if (!h || h[0] != '/') return std::unexpected(unknown());
    return std::filesystem::path(h);
}

Folder below_home_or(const char* env, const char* fallback) {
    if (auto p = absolute_env(env)) return *p;
    auto h = home();
    if (!h) return h;
    return *h / fallback;
}

// A line XDG_<NAME>_DIR="$HOME/..." or ="/..." of user-dirs.dirs; the variable of the same
// name in the environment wins.
Folder user_dir(const App& app, const char* name,
                std::optional<const char*> fallback = std::nullopt) {
    std::string key = std::string("XDG_") + name + "_DIR";
    if (auto p = absolute_env(key.c_str())) return *p;
    auto h = home();
    if (h) {
        auto entry = user_dirs_entry(key, *h);
        if (!entry)
            report_unread_file(app, "user folder list not read: " + entry.error() +
                                        "; the default folders stand in");
        else if (*entry)
            return **entry;
    }
    if (fallback && h) return *h / *fallback;
    return std::unexpected(unknown());
}

Folder program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(unknown());
    return exe.parent_path();
}

Folder with_identifier(const App& app, Folder base) {
    if (!base) return base;
    return *base / app.context.config.identifier;
}

} // namespace

Folder download_folder() {
    auto h = home();
    if (!h) return h;
    // A user folder list that cannot be read leaves the default folder (the page's own path
    // lookups report it to the startup log).
    auto dir = absolute_env("XDG_DOWNLOAD_DIR");
    if (!dir)
        if (auto entry = user_dirs_entry("XDG_DOWNLOAD_DIR", *h); entry && *entry) dir = **entry;
    std::error_code ec;
    if (dir && !std::filesystem::equivalent(*dir, *h, ec)) return *dir;
    return *h / "Downloads";
}

Folder base_directory(const App& app, int directory) {
    switch (directory) {
    case 1:
        return user_dir(app, "MUSIC");
    case 2:
        return xdg_folder(FolderKind::cache);
    case 3:
        return xdg_folder(FolderKind::config);
    case 4:
    case 5:
        return xdg_folder(FolderKind::data);
    case 6:
        return user_dir(app, "DOCUMENTS");
    case 7:
        return user_dir(app, "DOWNLOAD");
    case 8:
        return user_dir(app, "PICTURES");
    case 9:
        return user_dir(app, "PUBLICSHARE");
    case 10:
        return user_dir(app, "VIDEOS");
    case 11:
        return program_folder();
    case 12: {
        std::error_code ec;
        auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec) return std::unexpected(unknown());
        return tmp;
    }
    case 13:
        return with_identifier(app, xdg_folder(FolderKind::config));
    case 14:
        return app_data_dir(app);
    case 15:
        return app_local_data_dir(app);
    case 16:
        return with_identifier(app, xdg_folder(FolderKind::cache));
    case 17: {
        auto data = app_data_dir(app);
        if (!data) return data;
        return *data / "logs";
    }
    case 18:
        return user_dir(app, "DESKTOP", "Desktop");
    case 19:
        return below_home_or("XDG_BIN_HOME", ".local/bin");
    case 20: {
        auto data = xdg_folder(FolderKind::data);
        if (!data) return data;
        return *data / "fonts";
    }
    case 21:
        return home();
    case 22:
        if (auto p = absolute_env("XDG_RUNTIME_DIR")) return *p;
        return std::unexpected(unknown());
    case 23:
        return user_dir(app, "TEMPLATES");
    }
    return std::unexpected("unknown base directory " + std::to_string(directory));
}

} // namespace shell::detail
