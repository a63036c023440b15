#pragma once
// Start at login on Windows, written over a small registry interface so that the algorithm runs
// (and is tested) anywhere; the Windows backend supplies the real registry.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

enum class RegRoot { local_machine, current_user };
enum class RegAccess { read, write, read_write };
enum class RegType { sz, expand_sz, binary, other };

struct RegError {
    enum class Kind { access_denied, not_found, other } kind = Kind::other;
    std::string text;
};

struct RegValue {
    RegType type = RegType::other;
    std::vector<std::uint8_t> data; // as stored: REG_SZ is UTF-16LE with its terminating NUL
};

// An open key; the backend's handle is closed when the last copy goes.
struct RegKey {
    std::shared_ptr<void> handle;
};

struct Registry {
    // Opens the key, creating it with its parents when missing.
    std::function<std::expected<RegKey, RegError>(RegRoot, std::string_view path, RegAccess)>
        create_key;
    // Opens an existing key; not_found when it does not exist.
    std::function<std::expected<RegKey, RegError>(RegRoot, std::string_view path, RegAccess)>
        open_key;
    std::function<std::expected<void, RegError>(const RegKey&, std::string_view name,
                                                const RegValue&)>
        set_value;
    std::function<std::expected<RegValue, RegError>(const RegKey&, std::string_view name)>
        get_value;
    std::function<std::expected<void, RegError>(const RegKey&, std::string_view name)> delete_value;
};

inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's text: the executable path, a space, and the arguments separated by spaces.
std::string run_value_text(std::string_view exe_path, const std::vector<std::string>& args);
// UTF-8 to UTF-16LE bytes with a terminating NUL, as REG_SZ holds text.
std::vector<std::uint8_t> reg_sz_bytes(std::string_view utf8);
// Whether REG_SZ data is well-formed UTF-16LE (an odd length or a lone surrogate is not).
bool valid_reg_sz(const std::vector<std::uint8_t>& data);

// Under HKEY_LOCAL_MACHINE, or HKEY_CURRENT_USER when a step there is denied.
std::expected<void, std::string> registry_autostart_enable(const Registry& reg,
                                                           std::string_view app_name,
                                                           std::string_view run_text);
std::expected<void, std::string> registry_autostart_disable(const Registry& reg,
                                                            std::string_view app_name);
std::expected<bool, std::string> registry_autostart_is_enabled(const Registry& reg,
                                                               std::string_view app_name);

#ifdef _WIN32
// Supplied by the Windows backend: the real registry and the running program's full path.
const Registry& system_registry();
std::expected<std::string, std::string> windows_executable_path();
#endif

} // namespace shell::detail
