/*
 * Reads environment variables as UTF-8 text; unset and invalidly encoded values both give nullopt.
 */
#include <cstdlib>
#include <shell/env.h>
#include <shell/text.h>

namespace shell {

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    if (!utf8_valid(s)) return std::nullopt;
    return s;
}

} // namespace shell
