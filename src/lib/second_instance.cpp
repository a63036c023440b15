/*
 * Brings the existing main window forward when the program is launched again: shown in case it was
 * hidden, then unminimised, then focused, with a failure of one step not stopping the next.
 */
#include "lib/second_instance.h"

#include <shell/window.h>

namespace korvel {

void on_second_instance(const shell::AppHandle& app, std::vector<std::string>, std::string) {
    auto window = shell::find_main_window(*app, "main");
    if (!window) return;
    (void)shell::main_window_op(*window, shell::WindowOp::show);
    (void)shell::main_window_op(*window, shell::WindowOp::unminimise);
    (void)shell::main_window_op(*window, shell::WindowOp::set_focus);
}

} // namespace korvel
