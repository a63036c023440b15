#pragma once
#include <shell/app.h>
#include <string>
#include <vector>

namespace korvel {
// A later launch handed over: bring the main window to the front. Its arguments are not read.
void on_second_instance(const shell::AppHandle& app, std::vector<std::string> args,
                        std::string cwd);
} // namespace korvel
