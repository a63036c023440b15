#include "lib/dispatcher.h"

namespace korvel {
bool invoke_handler(shell::CommandRequest) {
    return false;
}
} // namespace korvel
