#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary, and the system's text for an error number.
#include <string>
#include <string_view>

namespace shell::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for the error without the trailing line break, e.g. "Access is denied."
std::string system_message(unsigned long code);
// "<message> (os error <code>)".
std::string os_error(unsigned long code);

} // namespace shell::win32
