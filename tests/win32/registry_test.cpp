// The registry behind start at login, on Wine's real registry. Wine runs every program
// elevated, so HKEY_LOCAL_MACHINE is writable here; a key DACL stands in for the denial that a
// normal user meets (the non-administrator path as such is tested with the fake registry).
#include "autostart/registry.h"
#include "handle.h"
#include "wide.h"

#include <gtest/gtest.h>
#include <sddl.h>

namespace d = shell::detail;
namespace w = shell::win32;

namespace {

// The process id and tick count keep values left by an earlier run from meeting this run's checks.
// Two calls within one tick differ only by their base, so each caller passes its own.
std::string unique(std::string_view base) {
    return std::string(base) + " " + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
}

// Asks only for the rights to read and replace the DACL, not for access to values. Windows grants
// these two to a key's owner whatever the DACL says, so an owner can open the key this way again
// while ScopedDeny is in force. If the open fails, the handle holds null.
w::KeyHandle open_for_dacl(std::string_view path) {
    HKEY raw = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, w::widen(path).c_str(), 0, WRITE_DAC | READ_CONTROL, &raw);
    return w::KeyHandle(raw);
}

// While it lives, a key under HKEY_LOCAL_MACHINE may be read but not written; then its own
// DACL comes back.
struct ScopedDeny {
    std::string path;
    // The key's earlier DACL as a self-relative security descriptor: one block without outside
    // pointers, so the bytes can be handed back unchanged.
    std::vector<std::uint8_t> saved;
    explicit ScopedDeny(std::string p) : path(std::move(p)) {
        auto key = open_for_dacl(path);
        DWORD size = 0;
        // The first call has no buffer and only reports the size needed; the second fills the
        // buffer.
        RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
        saved.resize(size);
        RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, saved.data(), &size);
        PSECURITY_DESCRIPTOR sd = nullptr;
        // A single entry allows everyone (WD) to read the key (KR). Nothing is denied by name:
        // writing is refused because no entry grants it.
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KR;;;WD)", SDDL_REVISION_1,
                                                             &sd, nullptr);
        // An expectation, because the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
        // The conversion allocates the descriptor, and the caller has to release it with
        // LocalFree.
        LocalFree(sd);
    }
    // Also runs when an ASSERT leaves the test early, so a shared key such as the Run key does not
    // stay read-only.
    ~ScopedDeny() {
        RegSetKeySecurity(open_for_dacl(path).get(), DACL_SECURITY_INFORMATION, saved.data());
    }
};

} // namespace

TEST(Registry, ValuesRoundTripAndErrorsAreClassified) {
    const auto& reg = d::system_registry();
    std::string path = "Software\\KorvelChatTests\\" + unique("raw");
    auto key = reg.create_key(d::RegRoot::current_user, path, d::RegAccess::read_write);
    ASSERT_TRUE(key) << key.error().text;

    // The trailing blank is deliberate test data: the data is compared byte for byte below, so
    // trimming it would show.
    d::RegValue text{d::RegType::sz, d::reg_sz_bytes("C:\\Program Files\\Korvel Chat\\a.exe ")};
    ASSERT_TRUE(reg.set_value(*key, "Korvel Chat", text));
    auto back = reg.get_value(*key, "Korvel Chat");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, d::RegType::sz);
    EXPECT_EQ(back->data, text.data);
    ASSERT_TRUE(reg.set_value(*key, "n", {d::RegType::other, {1, 0, 0, 0}}));
    EXPECT_EQ(reg.get_value(*key, "n")->type, d::RegType::other);

    ASSERT_TRUE(reg.delete_value(*key, "Korvel Chat"));
    EXPECT_EQ(reg.get_value(*key, "Korvel Chat").error().kind, d::RegError::Kind::not_found);
    // Deleting an absent value is reported as not_found at this level, not as success.
    EXPECT_EQ(reg.delete_value(*key, "Korvel Chat").error().kind, d::RegError::Kind::not_found);
    EXPECT_EQ(
        reg.open_key(d::RegRoot::current_user, path + "\\missing", d::RegAccess::read).error().kind,
        d::RegError::Kind::not_found);

    std::string locked = "SOFTWARE\\KorvelChatTests\\" + unique("locked");
    // The returned handle is a temporary that ends with this statement; the key stays and is
    // opened again by its path.
    ASSERT_TRUE(reg.create_key(d::RegRoot::local_machine, locked, d::RegAccess::read_write));
    {
        ScopedDeny deny(locked);
        // Windows checks rights when a key is opened, not at each write, so the open has to happen
        // while the denial is in force. A handle opened earlier would still be able to write.
        auto denied = reg.open_key(d::RegRoot::local_machine, locked, d::RegAccess::write);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().kind, d::RegError::Kind::access_denied);
        EXPECT_NE(denied.error().text.find("(os error 5)"), std::string::npos);
        EXPECT_TRUE(reg.open_key(d::RegRoot::local_machine, locked, d::RegAccess::read));
    }
    auto exe = d::windows_executable_path();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->ends_with("win32_tests.exe")) << *exe;
}

TEST(Registry, StartAtLoginOnTheRealRegistry) {
    const auto& reg = d::system_registry();
    std::string name = unique("Korvel Chat");
    // Without arguments the text is the path and one trailing blank, as the stored value below
    // shows.
    std::string run_text = d::run_value_text("C:\\Korvel Chat\\korvel-chat.exe", {});

    // An elevated process registers for all users, with the marker beside it when its key
    // exists.
    ASSERT_TRUE(reg.create_key(d::RegRoot::local_machine, d::kStartupApprovedKey,
                               d::RegAccess::read_write));
    ASSERT_TRUE(d::registry_autostart_enable(reg, name, run_text));
    auto run = reg.open_key(d::RegRoot::local_machine, d::kRunKey, d::RegAccess::read);
    ASSERT_TRUE(run);
    EXPECT_EQ(reg.get_value(*run, name)->data,
              d::reg_sz_bytes("C:\\Korvel Chat\\korvel-chat.exe "));
    auto approved =
        reg.open_key(d::RegRoot::local_machine, d::kStartupApprovedKey, d::RegAccess::read_write);
    ASSERT_TRUE(approved);
    // The marker for an enabled entry is twelve bytes: a 2, then eleven zeros.
    std::vector<std::uint8_t> on(12, 0);
    on[0] = 2;
    EXPECT_EQ(reg.get_value(*approved, name)->data, on);
    EXPECT_EQ(d::registry_autostart_is_enabled(reg, name), true);

    auto off = on;
    // The first byte is still 2 and only the last one changes, yet the entry must now count as
    // disabled. Looking at the first byte alone would not be enough.
    off[11] = 1; // the user switched it off in the settings
    ASSERT_TRUE(reg.set_value(*approved, name, {d::RegType::binary, off}));
    EXPECT_EQ(d::registry_autostart_is_enabled(reg, name), false);

    ASSERT_TRUE(d::registry_autostart_disable(reg, name));
    EXPECT_EQ(d::registry_autostart_is_enabled(reg, name), false);
    EXPECT_TRUE(reg.get_value(*approved, name)) << "the marker stays";

    // Writing under HKEY_LOCAL_MACHINE denied: the entry goes to HKEY_CURRENT_USER.
    std::string user_name = unique("Korvel Chat user");
    {
        // This is the machine's real Run key, so other programs cannot write there either until
        // the block ends.
        ScopedDeny deny(std::string(d::kRunKey));
        ASSERT_TRUE(d::registry_autostart_enable(reg, user_name, run_text));
        auto user_run = reg.open_key(d::RegRoot::current_user, d::kRunKey, d::RegAccess::read);
        ASSERT_TRUE(user_run);
        EXPECT_TRUE(reg.get_value(*user_run, user_name));
        EXPECT_EQ(d::registry_autostart_is_enabled(reg, user_name), true);
        // Still inside the block, so removal has to work on the user's own entry without write
        // access to the machine's key.
        ASSERT_TRUE(d::registry_autostart_disable(reg, user_name));
        EXPECT_EQ(d::registry_autostart_is_enabled(reg, user_name), false);
    }
}
