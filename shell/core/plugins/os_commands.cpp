// OS plugin: facts about the running system. The host name is never admitted for pages, so it
// has no handler here.
#include "plugins/os_facts.h"
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

#include <cctype>
#include <shell/platform.h>

namespace shell::detail {
namespace {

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

// The facts that never change during a run, under the page script's names.
Json fixed_facts() {
    return {{"arch", arch()},
            {"eol", windows ? "\r\n" : "\n"},
            {"exeExtension", windows ? "exe" : ""},
            {"family", windows ? "windows" : "unix"},
            {"platform", windows ? "windows" : "linux"},
            {"type", windows ? "windows" : "linux"},
            {"version", os_version()}};
}

PluginCommand fact(const Json& facts, const char* key) {
    return [value = facts.at(key)](CommandRequest req) { respond_value(req, value); };
}

} // namespace

std::optional<std::string> bcp47_locale(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    std::string out;
    bool segment_start = true;
    for (char c : name) {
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
    // Read per call: the environment (or the user's setting) may change during a run.
    add_plugin_command(app, "os", "locale", [](CommandRequest req) {
        auto tag = os_locale();
        respond_value(req, tag ? Json(*tag) : Json(nullptr));
    });
}

} // namespace shell::detail
