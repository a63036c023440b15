// Store plugin: the page's face of the settings files.
#include "plugins/plugin_commands.h"

namespace shell::detail {

void register_store_commands(App&) {}

} // namespace shell::detail
