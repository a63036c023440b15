// The real registry behind the start-at-login rules, and the running program's path.
#include "autostart/registry.h"
#include "wide.h"

#include <windows.h>

namespace shell::detail {
namespace {

// Every root other than local_machine falls back to the current user's hive. The result is a
// predefined handle, so it goes straight into the create and open calls and is not put through
// wrap.
HKEY root_key(RegRoot root) {
    return root == RegRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM sam(RegAccess access) {
    switch (access) {
    case RegAccess::read:
        return KEY_READ;
    case RegAccess::write:
        return KEY_WRITE;
    case RegAccess::read_write:
        return KEY_READ | KEY_WRITE;
    }
    return KEY_READ;
}

// Sorts a status into the kinds callers can branch on. A missing key, a missing value and a
// missing path all become not_found; anything unlisted is other, and the system's text is kept in
// each case.
RegError error(LSTATUS code) {
    RegError e;
    e.kind = code == ERROR_ACCESS_DENIED ? RegError::Kind::access_denied
             : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                 ? RegError::Kind::not_found
                 : RegError::Kind::other;
    e.text = win32::os_error(static_cast<unsigned long>(code));
    return e;
}

// Gives the open key to a shared_ptr whose deleter closes it, so copies of a RegKey share one
// handle and the last copy closes it. The deleter would run for a null pointer too, which is why
// callers check the status first.
RegKey wrap(HKEY key) {
    return RegKey{std::shared_ptr<void>(key, [](void* k) { RegCloseKey(static_cast<HKEY>(k)); })};
}

HKEY raw(const RegKey& key) {
    return static_cast<HKEY>(key.handle.get());
}

// Mirrors type_of for sz, expand_sz and binary only. A REG_DWORD is read as other, and other is
// written as REG_NONE, so that type does not survive a read and write back.
DWORD type_code(RegType type) {
    switch (type) {
    case RegType::sz:
        return REG_SZ;
    case RegType::expand_sz:
        return REG_EXPAND_SZ;
    case RegType::binary:
        return REG_BINARY;
    case RegType::other:
        break;
    }
    return REG_NONE;
}

RegType type_of(DWORD code) {
    switch (code) {
    case REG_SZ:
        return RegType::sz;
    case REG_EXPAND_SZ:
        return RegType::expand_sz;
    case REG_BINARY:
        return RegType::binary;
    default:
        return RegType::other;
    }
}

// Opens the key if it exists and otherwise creates it along with missing parents. The disposition
// argument is null, so callers cannot tell which happened. Non-volatile keys survive a restart of
// the system.
std::expected<RegKey, RegError> create_key(RegRoot root, std::string_view path, RegAccess access) {
    HKEY key = nullptr;
    LSTATUS s = RegCreateKeyExW(root_key(root), win32::widen(path).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, sam(access), nullptr, &key, nullptr);
    if (s != ERROR_SUCCESS) return std::unexpected(error(s));
    return wrap(key);
}

// Unlike create_key this leaves the registry unchanged: a key that is not there comes back as
// not_found.
std::expected<RegKey, RegError> open_key(RegRoot root, std::string_view path, RegAccess access) {
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(root_key(root), win32::widen(path).c_str(), 0, sam(access), &key);
    if (s != ERROR_SUCCESS) return std::unexpected(error(s));
    return wrap(key);
}

// Writes the bytes exactly as given. For sz and expand_sz they must already be UTF-16 with the
// terminating null counted in the size, because the API takes a byte count and adds nothing.
std::expected<void, RegError> set_value(const RegKey& key, std::string_view name,
                                        const RegValue& value) {
    LSTATUS s = RegSetValueExW(raw(key), win32::widen(name).c_str(), 0, type_code(value.type),
                               value.data.data(), static_cast<DWORD>(value.data.size()));
    if (s != ERROR_SUCCESS) return std::unexpected(error(s));
    return {};
}

// Asks for the size first, then reads into a buffer of that size. If the probe says 20 bytes and
// the value has grown to 36 by the second call, ERROR_MORE_DATA starts a new round with a fresh
// probe.
std::expected<RegValue, RegError> get_value(const RegKey& key, std::string_view name) {
    std::wstring wname = win32::widen(name);
    for (;;) { // the value can grow between the two calls
        DWORD type = 0, size = 0;
        LSTATUS s = RegQueryValueExW(raw(key), wname.c_str(), nullptr, &type, nullptr, &size);
        if (s != ERROR_SUCCESS) return std::unexpected(error(s));
        RegValue v;
        v.data.resize(size);
        s = RegQueryValueExW(raw(key), wname.c_str(), nullptr, &type, v.data.data(), &size);
        if (s == ERROR_MORE_DATA) continue;
        if (s != ERROR_SUCCESS) return std::unexpected(error(s));
        // The second call stores the number of bytes it really copied, so a value that shrank
        // between the calls leaves no zero padding at the end.
        v.data.resize(size);
        v.type = type_of(type);
        return v;
    }
}

std::expected<void, RegError> delete_value(const RegKey& key, std::string_view name) {
    LSTATUS s = RegDeleteValueW(raw(key), win32::widen(name).c_str());
    if (s != ERROR_SUCCESS) return std::unexpected(error(s));
    return {};
}

} // namespace

// The functions are listed by position, so their order has to match what Registry expects. The
// table is built on the first call and lives until the program ends, so the reference can be kept.
const Registry& system_registry() {
    static const Registry registry{create_key, open_key, set_value, get_value, delete_value};
    return registry;
}

// A cut-off path fills the buffer, so a result equal to its size means "too small". With MAX_PATH
// at 260, a 300-character path first returns 260; the buffer doubles to 520, the call returns 300,
// and the text is trimmed to that.
std::expected<std::string, std::string> windows_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::unexpected(win32::os_error(GetLastError()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return win32::narrow(buffer);
        }
        buffer.resize(buffer.size() * 2); // cut off: try a larger buffer
    }
}

} // namespace shell::detail
