#pragma once
// The running system's version and the user's locale, each read the platform's own way.
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

// Windows: "10.0.22631" (major.minor.build, as the kernel reports it); elsewhere the kernel's
// release. "unknown" when it cannot be read.
std::string os_version();

// The user's locale as a BCP-47 tag ("en-US"); none when there is none to give.
std::optional<std::string> os_locale();

// "en_US.UTF-8" -> "en-US", "de-DE" -> "de-DE": a language[_-]territory... name without its
// codeset or modifier, in BCP-47 form; none for "C", "POSIX" or a name not of that form.
std::optional<std::string> bcp47_locale(std::string_view name);

} // namespace shell::detail
