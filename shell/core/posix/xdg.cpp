/*
 * Resolves the per-user base folders from the environment and builds on them: a private folder for
 * instance files, the entries of user-dirs.dirs and the list of system configuration folders. The
 * environment is read anew on each call, with nothing cached. instance_folder combines the rest,
 * trying the runtime folder first and the cache folder second, and passes each candidate through
 * private_folder.
 */
#include "posix/xdg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <shell/files.h>
#include <sys/stat.h>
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
    auto pick = [&](const char* var,
                    const char* fallback) -> std::expected<std::filesystem::path, std::string> {
        // HOME is consulted only when the variable gives nothing usable, so a missing HOME is no
        // error while the variable is set. With XDG_CONFIG_HOME=conf and HOME=/home/a the result
        // is /home/a/.config.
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
        // For user id 1000 this is /tmp/korvel-1000. Others can create names in /tmp too, so the
        // path must go through private_folder before use, as instance_folder does.
        return std::filesystem::path("/tmp") / ("korvel-" + std::to_string(::getuid()));
    }
    return std::unexpected(std::string("unknown folder"));
}

std::expected<std::filesystem::path, std::string> private_folder(const std::filesystem::path& dir) {
    auto refused = [&](const std::string& why) {
        return std::unexpected(dir.string() + " is refused: " + why);
    };
    // Only a folder made by this call gets its mode set. One that already exists is judged as it
    // is, and refused instead of repaired.
    if (::mkdir(dir.c_str(), 0700) == 0)
        ::chmod(dir.c_str(), 0700); // the umask may have cut the owner's bits
    else if (errno != EEXIST)
        return refused(std::strerror(errno));
    struct stat st {};
    // lstat, because stat would follow a symlink and describe its target.
    if (::lstat(dir.c_str(), &st) != 0) return refused(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return refused("a symlink");
    if (!S_ISDIR(st.st_mode)) return refused("not a folder");
    if (st.st_uid != ::geteuid()) return refused("owned by another user");
    // The mask includes the setuid, setgid and sticky bits, so 02700 is refused just like 0750.
    if ((st.st_mode & 07777) != 0700) return refused("not mode 0700");
    return dir;
}

std::expected<std::filesystem::path, std::string> instance_folder(std::string_view identifier) {
    auto runtime = xdg_folder(FolderKind::runtime);
    // Kept so that, when the cache folder fails too, the error gives both reasons.
    std::string why = runtime ? std::string() : runtime.error();
    if (runtime) {
        auto dir = private_folder(*runtime);
        if (dir) return dir;
        why = dir.error();
    }
    auto cache = xdg_folder(FolderKind::cache);
    if (!cache) return std::unexpected(why + "; " + cache.error());
    auto parent = *cache / std::string(identifier);
    // private_folder creates only the last level, so the folders above "run" have to exist first.
    if (auto made = create_private_folders(parent); !made)
        return std::unexpected(why + "; " + parent.string() + ": " + made.error());
    auto dir = private_folder(parent / "run");
    if (!dir) return std::unexpected(why + "; " + dir.error());
    return dir;
}

std::expected<std::optional<std::filesystem::path>, std::string>
user_dirs_entry(std::string_view key, const std::filesystem::path& home) {
    auto config = xdg_folder(FolderKind::config);
    // Without a configuration folder there is no file to look in, which counts as no entry.
    if (!config) return std::nullopt;
    const auto file = *config / "user-dirs.dirs";
    constexpr std::uint64_t max_user_dirs_bytes = 1u << 20; // a few lines in practice
    auto bytes = read_regular_file(file, max_user_dirs_bytes);
    if (!bytes) {
        if (bytes.error().kind == ReadFileError::Kind::missing) return std::nullopt;
        return std::unexpected(path_text(file) + " (" + bytes.error().reason + ")");
    }
    const std::string prefix = std::string(key) + "=\"";
    std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        // The last line may lack a newline. npos + 1 would wrap to 0 and scan the same text
        // forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The length test makes the closing quote a second one: key=" alone starts with the prefix
        // and ends in a quote, yet has no value.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        const auto value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // Dropping the six characters of "$HOME/" normally leaves a relative path: "$HOME/Music"
        // becomes home / "Music". Other relative values match none of these tests, and the search
        // goes on.
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (value == "$HOME") return std::nullopt;
        if (value.starts_with("/")) return std::filesystem::path(value);
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> xdg_config_dirs() {
    const char* v = std::getenv("XDG_CONFIG_DIRS");
    if (!v || !*v) return {"/etc/xdg"};
    std::vector<std::filesystem::path> dirs;
    std::string_view rest(v);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto item = rest.substr(0, colon);
        // Empty and relative items are skipped: "/a::b:/c" gives /a and /c. If nothing usable
        // remains the list is empty, as /etc/xdg stands in only for an unset or empty variable.
        if (!item.empty() && item.front() == '/') dirs.emplace_back(item);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return dirs;
}

} // namespace shell::detail
