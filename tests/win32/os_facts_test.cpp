// The os plugin's facts on Wine, which answers as the Windows it plays.
#include "plugins/os_facts.h"
#include "plugins/plugin_commands.h"
#include "wide.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>

namespace d = shell::detail;

namespace {

// The running Windows by ntdll's other account of it (build number flagged in its top bits),
// which, unlike the registry, follows a Wine version chosen per program.
std::string nt_version_numbers() {
    using Fn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    auto get = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
    if (!get) return {};
    DWORD major = 0, minor = 0, build = 0;
    get(&major, &minor, &build);
    return std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(build & 0xffff);
}

} // namespace

TEST(OsFacts, VersionIsTheKernelsMajorMinorBuild) {
    const std::string expected = nt_version_numbers();
    ASSERT_FALSE(expected.empty()) << "ntdll has no RtlGetNtVersionNumbers";
    EXPECT_EQ(d::os_version(), expected);
    // What pages read.
    EXPECT_NE(d::os_facts_script().find("\"version\":\"" + expected + "\""), std::string::npos)
        << d::os_facts_script();
}

TEST(OsFacts, LocaleIsTheUsersDefaultAsABcp47Tag) {
    // A Windows session has none of the C library's locale variables.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        _putenv_s(name, "");
    wchar_t name[LOCALE_NAME_MAX_LENGTH]{};
    ASSERT_GT(LCIDToLocaleName(GetUserDefaultLCID(), name, LOCALE_NAME_MAX_LENGTH, 0), 1);
    std::string expected = shell::win32::narrow(name);
    expected = expected.substr(0, expected.find('_'));
    const auto tag = d::os_locale();
    ASSERT_TRUE(tag);
    EXPECT_EQ(*tag, expected);
    EXPECT_NE(tag->find('-'), std::string::npos) << *tag; // language and region, as Wine gives
}
