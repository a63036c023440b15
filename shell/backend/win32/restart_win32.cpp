// Restarting on Windows: a new process of the program's own file with the same arguments, then
// this one ends. (There is no exec: the new process starts while this one still exits.)
#include "app_impl.h"
#include "autostart/registry.h"
#include "command_line.h"
#include "handle.h"
#include "wide.h"

#include <cstdio>

namespace shell {

namespace win32 {

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: then each is doubled and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\'); // before the closing quote
    out += L'"';
    return out;
}

std::wstring command_line(const std::vector<std::string>& arguments) {
    std::wstring out;
    for (const auto& a : arguments) {
        if (!out.empty()) out += L' ';
        out += quote_argument(widen(a));
    }
    return out;
}

} // namespace win32

namespace detail {

void start_program_again(const std::vector<std::string>& args) {
    auto exe = windows_executable_path();
    if (!exe) return;
    // The program's own file stands first, whatever the old first argument said.
    std::vector<std::string> line{*exe};
    if (!args.empty()) line.insert(line.end(), args.begin() + 1, args.end());
    std::wstring text = win32::command_line(line);
    std::wstring file = win32::widen(*exe);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(file.c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "restart failed: %s\n", win32::os_error(GetLastError()).c_str());
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ExitProcess(0);
}

} // namespace detail
} // namespace shell
