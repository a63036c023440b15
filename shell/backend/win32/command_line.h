#pragma once
// Command lines for CreateProcessW, read back by CommandLineToArgvW and the C runtime.
#include <string>
#include <string_view>
#include <vector>

namespace shell::win32 {

// One argument as it must appear so that it reads back unchanged: left as it is when it is
// non-empty without blanks or quotes, else quoted with its backslashes and quotes escaped.
std::wstring quote_argument(std::wstring_view argument);

// The arguments (UTF-8) quoted and joined by single blanks.
std::wstring command_line(const std::vector<std::string>& arguments);

} // namespace shell::win32
