#pragma once
#include <expected>
#include <shell/app.h>
#include <string>

namespace korvel {
// The setup hook: brings the built application to its running state, step by step.
std::expected<void, std::string> setup_app(const shell::AppHandle& app);
} // namespace korvel
