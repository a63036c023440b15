#include "xdg.h"

#include <cstdlib>
#include <unistd.h>

namespace shell::detail {

std::expected<std::filesystem::path, std::string> xdg_folder(FolderKind kind) {
    auto from_env = [](const char* name) -> std::optional<std::filesystem::path> {
        const char* v = std::getenv(name);
        // Relative values are invalid by the XDG rules and are ignored.
        if (v && *v && v[0] == '/') return std::filesystem::path(v);
        return std::nullopt;
    };
    auto home = []() -> std::expected<std::filesystem::path, std::string> {
        const char* h = std::getenv("HOME");
        if (!h || !*h)
            return std::unexpected(std::string("unknown path: the home folder is not set"));
        return std::filesystem::path(h);
    };
    // HOME is read only when the variable gives no path, so XDG_CONFIG_HOME=/a works without HOME.
    // With XDG_CACHE_HOME=tmp and HOME=/home/u, the relative value is skipped and the result is
    // /home/u/.cache.
    auto pick = [&](const char* var,
                    const char* fallback) -> std::expected<std::filesystem::path, std::string> {
        if (auto p = from_env(var)) return *p;
        auto h = home();
        if (!h) return h;
        return *h / fallback;
    };
    switch (kind) {
    case FolderKind::config:
        return pick("XDG_CONFIG_HOME", ".config");
    case FolderKind::data:
        return pick("XDG_DATA_HOME", ".local/share");
    case FolderKind::cache:
        return pick("XDG_CACHE_HOME", ".cache");
    case FolderKind::runtime:
        if (auto p = from_env("XDG_RUNTIME_DIR")) return *p;
        // The fallback needs no HOME and differs per user: user id 1000 gives /tmp/korvel-1000.
        return std::filesystem::path("/tmp") / ("korvel-" + std::to_string(::getuid()));
    }
    // Reached only for a value outside the cases above.
    return std::unexpected(std::string("unknown folder"));
}

std::vector<std::filesystem::path> xdg_config_dirs() {
    const char* v = std::getenv("XDG_CONFIG_DIRS");
    if (!v || !*v) return {"/etc/xdg"};
    std::vector<std::filesystem::path> dirs;
    std::string_view rest(v);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto item = rest.substr(0, colon);
        if (!item.empty() && item.front() == '/') dirs.emplace_back(item);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return dirs;
}

} // namespace shell::detail
