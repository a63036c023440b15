#include "updater/update_commands.h"

namespace korvel {
bool serve_update_command(shell::CommandRequest&) {
    return false;
}
} // namespace korvel
