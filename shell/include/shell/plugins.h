#pragma once
// The shell's plugins, registered by name in the order the application needs.
#include <shell/app.h>
#include <string>
#include <vector>

namespace shell {

Plugin single_instance_plugin(SecondInstanceHook hook);
Plugin opener_plugin();
Plugin store_plugin();
Plugin shell_plugin();
Plugin os_plugin();
Plugin notification_plugin();
Plugin process_plugin();
Plugin updater_plugin();
Plugin autostart_plugin(std::string app_name, std::vector<std::string> args);

} // namespace shell
