#pragma once
#include <optional>
#include <string>

namespace shell {
// An environment variable as Unicode text: none when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);
} // namespace shell
