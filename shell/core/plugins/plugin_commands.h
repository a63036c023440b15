#pragma once
// Page commands of the shell's plugins and command groups; each plugin's init registers its own.
#include "app_impl.h"

namespace shell::detail {

void register_opener_commands(App& app);
void register_store_commands(App& app);
void register_shell_commands(App& app);
void register_os_commands(App& app);
// A page script that puts the os plugin's fixed facts on __MIREL_INTERNALS__.os, so the page's
// synchronous getters answer plain values from the document's start.
std::string os_facts_script();
void register_notification_commands(App& app);
// A notification from the client: its name, its desktop entry and that entry's icon.
NotificationSpec client_notification(const App& app, std::string title, std::string body);
void register_process_commands(App& app);
void register_autostart_commands(App& app);
// The app and resources command groups, registered with the shell's own commands.
void register_app_commands(App& app);
void register_resource_commands(App& app);

} // namespace shell::detail
