#pragma once
// Desktop services outside the window: the system's handlers, notifications, the launcher badge.
#include "backend.h"

namespace shell::gtk {

std::expected<void, std::string> open_with_default_handler(std::string_view target);
std::expected<void, std::string> show_desktop_notification(const detail::NotificationSpec& spec);
std::expected<void, std::string> send_launcher_badge(std::optional<std::int64_t> count,
                                                     std::string_view desktop_file);

} // namespace shell::gtk
