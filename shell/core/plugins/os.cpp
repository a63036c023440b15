// OS plugin: facts about the running system. The host name is never admitted for pages, so it
// has no handler here.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

#include <cctype>
#include <shell/env.h>
#include <shell/platform.h>

#if !defined(_WIN32)
#include <sys/utsname.h>
#endif

namespace shell::detail {
namespace {

// "en_US.UTF-8" -> "en-US": the POSIX locale name in BCP-47 form; none for "C", "POSIX" or a
// name that does not have the language[_territory] form.
std::optional<std::string> bcp47_locale(std::string_view posix) {
    posix = posix.substr(0, posix.find_first_of(".@"));
    if (posix.empty() || posix == "C" || posix == "POSIX") return std::nullopt;
    std::string out;
    bool segment_start = true;
    for (char c : posix) {
        if (c == '_' || c == '-') {
            if (segment_start) return std::nullopt;
            out += '-';
            segment_start = true;
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
            segment_start = false;
        } else {
            return std::nullopt;
        }
    }
    if (segment_start) return std::nullopt;
    return out;
}

constexpr bool windows =
#if defined(_WIN32)
    true;
#else
    false;
#endif

// The processor as pages name it, which differs from the updater's name for two of them.
std::string arch() {
    auto a = build_arch();
    if (a == "i686") return "x86";
    if (a == "armv7") return "arm";
    return std::string(a);
}

// The first of the variables that the C library consults for messages, in its order.
Json locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env_text(name);
        if (!value || value->empty()) continue;
        if (auto tag = bcp47_locale(*value)) return *tag;
        return nullptr;
    }
    return nullptr;
}

std::string version() {
#if defined(_WIN32)
    return "unknown";
#else
    struct utsname names {};
    if (::uname(&names) != 0) return "unknown";
    return names.release;
#endif
}

// The facts that never change during a run, under the page script's names.
Json fixed_facts() {
    return {{"arch", arch()},
            {"eol", windows ? "\r\n" : "\n"},
            {"exeExtension", windows ? "exe" : ""},
            {"family", windows ? "windows" : "unix"},
            {"platform", windows ? "windows" : "linux"},
            {"type", windows ? "windows" : "linux"},
            {"version", version()}};
}

PluginCommand fact(const Json& facts, const char* key) {
    return [value = facts.at(key)](CommandRequest req) { respond_value(req, value); };
}

} // namespace

std::string os_facts_script() {
    return "(() => {\n  const internals = window.__MIREL_INTERNALS__ || "
           "(window.__MIREL_INTERNALS__ = {});\n  Object.defineProperty(internals, \"os\", "
           "{ value: Object.freeze(" +
           fixed_facts().dump() + "), enumerable: true });\n})();\n";
}

void register_os_commands(App& app) {
    const Json facts = fixed_facts();
    add_plugin_command(app, "os", "arch", fact(facts, "arch"));
    add_plugin_command(app, "os", "exe_extension", fact(facts, "exeExtension"));
    add_plugin_command(app, "os", "family", fact(facts, "family"));
    add_plugin_command(app, "os", "os_type", fact(facts, "type"));
    add_plugin_command(app, "os", "platform", fact(facts, "platform"));
    add_plugin_command(app, "os", "version", fact(facts, "version"));
    // Read per call: the environment is the process's, but tests and hosts may change it.
    add_plugin_command(app, "os", "locale",
                       [](CommandRequest req) { respond_value(req, locale()); });
}

} // namespace shell::detail
