#include <shell/context.h>
#include <string_view>

namespace embedded {
extern const std::string_view core_js, autostart_js, notification_js, opener_js, os_js, process_js,
    shell_js, store_js, updater_js;
}

namespace shell {

PageScriptTable shell_page_scripts() {
    return {{"core", embedded::core_js},
            {"autostart", embedded::autostart_js},
            {"notification", embedded::notification_js},
            {"opener", embedded::opener_js},
            {"os", embedded::os_js},
            {"process", embedded::process_js},
            {"shell", embedded::shell_js},
            {"store", embedded::store_js},
            {"updater", embedded::updater_js}};
}

} // namespace shell
