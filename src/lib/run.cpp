/*
 * Configures the application, makes its context on a separate thread, then builds it and runs the
 * event loop. Each start-up failure prints its own message and ends the process in its own way:
 * abort without a thread, code 101 without a context, code 1 when the build fails.
 */
#include "lib/run.h"

#include "app_context.h"
#include "lib/dispatcher.h"
#include "lib/second_instance.h"
#include "lib/setup.h"
#include "updater/updater_state.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <shell/plugins.h>
#include <shell/task.h>

namespace korvel {

shell::Builder configure_builder() {
    auto builder = shell::make_builder();
    shell::register_plugin(builder, shell::single_instance_plugin(on_second_instance));
    shell::register_plugin(builder, shell::opener_plugin());
    shell::register_plugin(builder, shell::store_plugin());
    shell::register_plugin(builder, shell::shell_plugin());
    shell::register_plugin(builder, shell::os_plugin());
    shell::register_plugin(builder, shell::notification_plugin());
    shell::register_plugin(builder, shell::process_plugin());
    shell::register_plugin(builder, shell::updater_plugin());
    shell::register_plugin(builder, shell::autostart_plugin(std::string(PRODUCT_NAME), {}));
    shell::put_managed_state(builder, std::make_shared<UpdaterState>());
    // Page commands arrive through this hook; a name it declines by returning false is left to the
    // shell.
    builder.command_hook = invoke_handler;
    builder.setup_hook = setup_app;
    return builder;
}

void run() {
    run_with([] { return build_app_context(shell::WebAssetTable{}); });
}

void run_with(const std::function<shell::AppContext()>& make_context) {
    auto builder = configure_builder();

    std::optional<shell::AppContext> context;
    // The size is in bytes: 8 * 1024 * 1024 = 8388608. The closure writes to a local by reference
    // and that local is read right below without a join, so this relies on the call returning only
    // after the thread has ended.
    auto thread = shell::spawn_named_thread("generated mirel context creation", 8 * 1024 * 1024,
                                            [&] { context = make_context(); });
    if (!thread) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                     thread.error().c_str());
        // Flushed by hand because abort need not flush open streams.
        std::fflush(stderr);
        std::abort();
    }
    if (!*thread || !context) {
        std::fputs("the generated Mirel `Context` panicked during creation\n", stderr);
        std::fflush(stderr);
        std::exit(101);
    }

    auto app = shell::build_app(std::move(builder), std::move(*context));
    if (!app) {
        std::fprintf(stderr, "error while running Korvel Chat (Mirel): %s\n", app.error().c_str());
        std::fflush(stderr);
        std::exit(1);
    }
    // std::exit does not unwind the stack, so the destructors of app and the other locals here do
    // not run.
    std::exit(shell::run_event_loop(*app));
}

} // namespace korvel
