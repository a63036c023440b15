/*
 * Writes and reads the desktop entries that start an app at login. The command line is built by
 * desktop_exec_value, placed in an entry by autostart_desktop_entry and stored as the user's file
 * by xdg_autostart_set. xdg_autostart_is_enabled reads that file first, then those of the system
 * folders in order of importance, and lets the first one that exists decide.
 */
#include "autostart/xdg_autostart.h"

#include "posix/xdg.h"
#include "store/store_file.h"

#include <optional>
#include <shell/files.h>
#include <sstream>

namespace shell::detail {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is stripped so that files with CRLF line ends parse the same. The result
    // is a view into the argument and lives no longer than it.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string quote_word(std::string_view word) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    // An empty word needs the quotes, or the argument would vanish from the command line.
    const bool quoted = word.empty() || word.find_first_of(reserved) != std::string_view::npos;
    if (quoted) out += '"';
    for (char c : word) {
        // These four keep a special meaning inside double quotes. The word 5% $x becomes "5%%
        // \$x".
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%'; // a field code otherwise
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

// The string-value escapes, applied after the quoting.
std::string escape_string_value(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string desktop_exec_value(std::string_view exe_path, const std::vector<std::string>& args) {
    std::string line = quote_word(exe_path);
    for (const auto& a : args)
        line += ' ' + quote_word(a);
    // Quoting comes first and escaping second, because a reader undoes them in the opposite order.
    // The single backslash in the argument a\b c is doubled by each pass and ends up as four.
    return escape_string_value(line);
}

std::string autostart_desktop_entry(std::string_view app_name, std::string_view exec_value,
                                    bool hidden) {
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    // Escaped so that a line break in the name cannot begin another key. exec_value goes in
    // unchanged and must already come from desktop_exec_value.
    text += escape_string_value(app_name);
    text += "\nExec=";
    text += exec_value;
    text += hidden ? "\nHidden=true\n" : "\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool desktop_entry_enabled(std::string_view text) {
    bool in_entry = false;
    std::istringstream in{std::string(text)};
    for (std::string raw; std::getline(in, raw);) {
        auto line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Keys count only inside this group; the same key under another heading, such as an
            // action's, is ignored.
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        auto eq = line.find('=');
        if (!in_entry || eq == std::string_view::npos) continue;
        auto key = trim(line.substr(0, eq));
        auto value = trim(line.substr(eq + 1));
        // Either key can switch the entry off, and only with these exact values. An entry with
        // neither is enabled.
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

std::expected<AutostartFiles, std::string> xdg_autostart_files(std::string_view app_name) {
    auto config = xdg_folder(FolderKind::config);
    if (!config) return std::unexpected(config.error());
    const std::string name = std::string(app_name) + ".desktop";
    // The user's file and the system files share one name, which is what lets the user's entry
    // override the others.
    AutostartFiles files{*config / "autostart" / name, {}};
    for (const auto& dir : xdg_config_dirs())
        files.system.push_back(dir / "autostart" / name);
    return files;
}

std::expected<void, std::string> xdg_autostart_set(const AutostartFiles& files,
                                                   std::string_view app_name,
                                                   std::string_view exec_value, bool on) {
    // Switching off writes an entry with Hidden=true instead of deleting the file. With the file
    // gone, a system entry of the same name would take effect again.
    return write_store_file(files.user, autostart_desktop_entry(app_name, exec_value, !on));
}

namespace {

// The entry's text; none when nothing is there. A FIFO or device in its place is refused
// without blocking, and so is an entry larger than any desktop file.
std::expected<std::optional<std::string>, std::string>
read_entry(const std::filesystem::path& file) {
    constexpr std::uint64_t max_entry_bytes = 1u << 20;
    auto bytes = read_regular_file(file, max_entry_bytes);
    if (bytes) return std::string(bytes->begin(), bytes->end());
    switch (bytes.error().kind) {
    case ReadFileError::Kind::missing:
        return std::nullopt;
    case ReadFileError::Kind::refused:
        return std::unexpected(file.string() + " is " + bytes.error().reason);
    case ReadFileError::Kind::unopened:
    case ReadFileError::Kind::failed:
        break;
    }
    return std::unexpected("cannot read " + file.string());
}

} // namespace

std::expected<bool, std::string> xdg_autostart_is_enabled(const AutostartFiles& files) {
    std::vector<std::filesystem::path> order{files.user};
    order.insert(order.end(), files.system.begin(), files.system.end());
    for (const auto& file : order) {
        auto text = read_entry(file);
        // A file that is present but unreadable ends the search with an error; moving on could
        // report the state of an entry that the user's file overrides.
        if (!text) return std::unexpected(text.error());
        // The outer value is the success of the read, the inner one whether a file was there. A
        // missing file passes the decision to the next folder.
        if (*text) return desktop_entry_enabled(**text);
    }
    return false;
}

} // namespace shell::detail
