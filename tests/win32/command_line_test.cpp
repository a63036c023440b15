// Quoted arguments read back unchanged by the system's own command-line parser.
#include "command_line.h"
#include "wide.h"

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <shellapi.h> // needs windows.h first
// clang-format on

namespace w = shell::win32;

TEST(CommandLine, ArgumentsReadBackUnchanged) {
    std::vector<std::string> args = {"C:\\Program Files\\Korvel Chat\\korvel-chat.exe",
                                     "plain",
                                     "",
                                     "with blank",
                                     "tab\there",
                                     "say \"hi\"",
                                     "trailing\\",
                                     "trailing blank\\",
                                     "\\\\server\\share\\",
                                     "back\\\\\"quote",
                                     "a|b&c",
                                     "Grüße 日本"};
    std::wstring line = w::command_line(args);
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i)
        back.push_back(w::narrow(parsed[i]));
    LocalFree(parsed);
    EXPECT_EQ(back, args) << w::narrow(line);
    EXPECT_EQ(w::quote_argument(L"plain"), L"plain"); // nothing added where nothing is needed
}
