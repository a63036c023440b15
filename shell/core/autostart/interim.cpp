// Interim start at login: answers that it is unavailable until the real registration lands in
// this folder (this file goes away with it).
#include <shell/autostart.h>

namespace shell {
namespace {
std::string unavailable() {
    return "start at login is not available in this build";
}
} // namespace
std::expected<void, std::string> autostart_enable(App&) {
    return std::unexpected(unavailable());
}
std::expected<void, std::string> autostart_disable(App&) {
    return std::unexpected(unavailable());
}
std::expected<bool, std::string> autostart_is_enabled(App&) {
    return std::unexpected(unavailable());
}
} // namespace shell
