/*
 * Registers a program to start at login through a Run value, under the machine's root or the
 * user's, and keeps the marker that can switch it off. Enabling tries the machine first and turns
 * to the user only when access is denied; disabling goes through both roots; the query wants a Run
 * value in either root and no switched-off marker in both. The helpers return RegError so that
 * callers can branch on its kind, and the public functions pass on only its text.
 */
#include "autostart/registry.h"

#include <algorithm>
#include <optional>

namespace shell::detail {
namespace {

using Kind = RegError::Kind;

std::unexpected<RegError> fail(Kind kind, std::string text) {
    return std::unexpected(RegError{kind, std::move(text)});
}

// The marker written beside the Run value: "enabled", as Task Manager writes it.
const std::vector<std::uint8_t>& enabled_marker() {
    // Built once, on first use. Its last eight bytes, 4 to 11, are zero, which is what
    // approved_under reads as switched on.
    static const std::vector<std::uint8_t> marker = [] {
        std::vector<std::uint8_t> m(12, 0);
        m[0] = 0x02;
        return m;
    }();
    return marker;
}

std::expected<void, RegError> enable_under(const Registry& reg, RegRoot root, std::string_view name,
                                           std::string_view run_text) {
    auto run = reg.create_key(root, kRunKey, RegAccess::read_write);
    if (!run) return std::unexpected(run.error());
    if (auto set = reg.set_value(*run, name, RegValue{RegType::sz, reg_sz_bytes(run_text)}); !set)
        return set;
    // The marker key belongs to Explorer; it is never created here.
    auto approved = reg.open_key(root, kStartupApprovedKey, RegAccess::write);
    if (!approved) {
        // Without the marker key nothing can be switched off there, so the Run value alone is
        // enough.
        if (approved.error().kind == Kind::not_found) return {};
        return std::unexpected(approved.error());
    }
    // Overwrites an existing marker. Otherwise an entry switched off earlier would stay off, and
    // registry_autostart_is_enabled would still answer false.
    return reg.set_value(*approved, name, RegValue{RegType::binary, enabled_marker()});
}

// A missing key or value is already the wanted state.
std::expected<void, RegError> delete_under(const Registry& reg, RegRoot root,
                                           std::string_view name) {
    // Opened, not created, so that disabling never adds a Run key.
    auto run = reg.open_key(root, kRunKey, RegAccess::write);
    if (!run) {
        if (run.error().kind == Kind::not_found) return {};
        return std::unexpected(run.error());
    }
    auto deleted = reg.delete_value(*run, name);
    if (!deleted && deleted.error().kind == Kind::not_found) return {};
    return deleted;
}

// The value under root\path, or none when the key or the value does not exist.
std::expected<std::optional<RegValue>, RegError>
find_value(const Registry& reg, RegRoot root, std::string_view path, std::string_view name) {
    auto key = reg.open_key(root, path, RegAccess::read);
    if (!key) {
        // Three outcomes stay apart: an error, an empty optional for "not there", and a value.
        // Callers therefore test the result first and then the optional inside it.
        if (key.error().kind == Kind::not_found) return std::nullopt;
        return std::unexpected(key.error());
    }
    auto value = reg.get_value(*key, name);
    if (!value) {
        if (value.error().kind == Kind::not_found) return std::nullopt;
        return std::unexpected(value.error());
    }
    return std::move(*value);
}

std::expected<bool, RegError> registered_under(const Registry& reg, RegRoot root,
                                               std::string_view name) {
    auto value = find_value(reg, root, kRunKey, name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return false;
    const auto& v = **value;
    // A value that is present but malformed is an error, not "not registered". Expandable strings
    // count too, although enable_under writes the plain type.
    if (v.type != RegType::sz && v.type != RegType::expand_sz)
        return fail(Kind::other,
                    "the start-at-login value \"" + std::string(name) + "\" is not a string value");
    if (!valid_reg_sz(v.data))
        return fail(Kind::other, "the start-at-login value \"" + std::string(name) +
                                     "\" does not hold valid UTF-16 text");
    return true;
}

// Switched off when any of the marker's last eight bytes is not zero.
std::expected<bool, RegError> approved_under(const Registry& reg, RegRoot root,
                                             std::string_view name) {
    auto value = find_value(reg, root, kStartupApprovedKey, name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return true;
    const auto& d = (*value)->data;
    // Too short to judge counts as switched on; the test also keeps d.end() - 8 from pointing
    // before the start.
    if (d.size() < 8) return true;
    return std::all_of(d.end() - 8, d.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

std::string run_value_text(std::string_view exe_path, const std::vector<std::string>& args) {
    // Path "p" with arguments "a" and "b" gives "p a b"; without arguments the text is "p " with
    // the space kept.
    std::string text(exe_path);
    text += ' ';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ' ';
        text += args[i];
    }
    return text;
}

std::vector<std::uint8_t> reg_sz_bytes(std::string_view s) {
    std::vector<std::uint8_t> out;
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // Stays U+FFFD when the byte starts no sequence or the text ends too early for it; then
        // one byte is skipped and decoding resumes at the next.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D give
            // 0xD83D and lower ten bits 0x200 give 0xDE00, stored as 3D D8 00 DE.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    unit(0);
    return out;
}

bool valid_reg_sz(const std::vector<std::uint8_t>& data) {
    if (data.size() % 2) return false;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        std::uint32_t u = data[i] | (data[i + 1] << 8);
        // Pairs are consumed together below, so a low surrogate met here has no high one before
        // it. Empty data passes, and a terminating NUL is not required.
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The size is even, so this holds only when the high surrogate is the last unit.
            if (i + 3 >= data.size()) return false;
            std::uint32_t next = data[i + 2] | (data[i + 3] << 8);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

std::expected<void, std::string>
registry_autostart_enable(const Registry& reg, std::string_view name, std::string_view run_text) {
    auto machine = enable_under(reg, RegRoot::local_machine, name, run_text);
    if (machine) return {};
    // Any other failure is reported at once, without trying the user's root.
    if (machine.error().kind != Kind::access_denied) return std::unexpected(machine.error().text);
    // Not elevated: the entry becomes the user's own.
    auto user = enable_under(reg, RegRoot::current_user, name, run_text);
    if (!user) return std::unexpected(user.error().text);
    return {};
}

std::expected<void, std::string> registry_autostart_disable(const Registry& reg,
                                                            std::string_view name) {
    auto machine = delete_under(reg, RegRoot::local_machine, name);
    if (!machine && machine.error().kind != Kind::access_denied)
        return std::unexpected(machine.error().text);
    // Also when the machine's value could not be touched: the user's goes in any case.
    auto user = delete_under(reg, RegRoot::current_user, name);
    if (!user) return std::unexpected(user.error().text);
    return {};
}

std::expected<bool, std::string> registry_autostart_is_enabled(const Registry& reg,
                                                               std::string_view name) {
    auto machine = registered_under(reg, RegRoot::local_machine, name);
    if (!machine) return std::unexpected(machine.error().text);
    bool registered = *machine;
    // The user's root is read only when the machine has no entry; a failed read of the machine's
    // is returned, not taken as "no".
    if (!registered) {
        auto user = registered_under(reg, RegRoot::current_user, name);
        if (!user) return std::unexpected(user.error().text);
        registered = *user;
    }
    if (!registered) return false;
    // Either root's marker can switch the entry off, whichever root holds the Run value. A root
    // without a marker counts as approved.
    for (auto root : {RegRoot::local_machine, RegRoot::current_user}) {
        auto approved = approved_under(reg, root, name);
        if (!approved) return std::unexpected(approved.error().text);
        if (!*approved) return false;
    }
    return true;
}

} // namespace shell::detail
