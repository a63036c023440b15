#pragma once
// Start-up: plugins, hooks and the context thread, then the application and its loop.
#include <functional>
#include <shell/app.h>

namespace korvel {

// The builder as run configures it before the context exists: nine plugins in order, the
// empty UpdaterState, the command and setup hooks.
shell::Builder configure_builder();

// Never returns: ends the process with the loop's code, or as start-up's failures say.
[[noreturn]] void run();
// The same with the context made by make_context (on the context thread).
[[noreturn]] void run_with(const std::function<shell::AppContext()>& make_context);

} // namespace korvel
