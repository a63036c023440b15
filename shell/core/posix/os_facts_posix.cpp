#include "plugins/os_facts.h"

#include <shell/env.h>
#include <sys/utsname.h>

namespace shell::detail {

std::string os_version() {
    struct utsname names {};
    if (::uname(&names) != 0) return "unknown";
    return names.release;
}

// The first of the variables that the C library consults for messages, in its order.
std::optional<std::string> os_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env_text(name);
        if (!value || value->empty()) continue;
        return bcp47_locale(*value);
    }
    return std::nullopt;
}

} // namespace shell::detail
