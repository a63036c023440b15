#pragma once
// The application: builder, plugins, hooks, managed state, the event loop and its exit.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <shell/context.h>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace shell {

struct App;
// A shared reference to the running application; copying it shares the application.
using AppHandle = std::shared_ptr<App>;

struct CommandRequest; // command.h

// Called for every page command whose name does not begin with "plugin:"; returns whether the
// command was served (it then answers through the request), false leaves it to the shell.
using CommandHook = std::function<bool(CommandRequest)>;
// Called once on the main thread when the event loop is ready; an error ends start-up.
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
// Told, a line at a time, what the shell met that someone may later ask about: a local file it
// found but did not read (a settings file or a list of the user's folders that is not a regular
// file, too large or unreadable) and what stood in for it; what a window's web view went through
// (its page's process ended, the chat origin could not be reached, the page came back); a task
// that ended with an exception. The shell writes the last two to stderr as well. Called on any
// thread.
using LogHook = std::function<void(std::string_view line)>;
// Called on the running instance for each hand-over of a later launch.
using SecondInstanceHook =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

struct Plugin {
    std::string name;
    // Runs while the application is built, in registration order; an error stops the build.
    std::function<std::expected<void, std::string>(App&)> init;
};

// Values placed into the shell's managed state: one per type.
struct ManagedState {
    std::map<std::type_index, std::shared_ptr<void>> values;
};

struct Builder {
    std::vector<Plugin> plugins;
    ManagedState state;
    CommandHook command_hook;
    SetupHook setup_hook;
};

// The program's own arguments, kept for hand-overs and restarts.
void set_process_args(int argc, char** argv);

Builder make_builder();

// Appends the plugin; one already registered under the same name is removed first.
void register_plugin(Builder& builder, Plugin plugin);

template <class T> void put_managed_state(Builder& builder, std::shared_ptr<T> value) {
    builder.state.values.emplace(std::type_index(typeid(T)), std::move(value));
}

// Builds the application: plugins initialised in list order. Does not run setup. A launch that
// hands over to a running instance ends the process here with exit code 0.
std::expected<AppHandle, std::string> build_app(Builder builder, AppContext context);

// Runs the event loop on the calling thread; calls the setup hook once when ready. Gives the
// loop's exit code.
int run_event_loop(const AppHandle& app);

// Queues the end of the event loop with the given exit code.
void exit_app(App& app, int code);

// Ends the event loop and starts the program's executable again with the same arguments.
// Does not return.
[[noreturn]] void restart_app(App& app);

// Managed state after the build. `put` keeps the first value of a type, as the builder does.
void put_managed_state_erased(App& app, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> get_managed_state_erased(App& app, std::type_index type);

template <class T> void put_managed_state(App& app, std::shared_ptr<T> value) {
    put_managed_state_erased(app, std::type_index(typeid(T)), std::move(value));
}
template <class T> std::shared_ptr<T> get_managed_state(App& app) {
    return std::static_pointer_cast<T>(get_managed_state_erased(app, std::type_index(typeid(T))));
}

const AppContext& app_context(const App& app);
// The package version, the one context value the client reads.
const SemVer& package_version(const App& app);
AppHandle app_handle(App& app);

// Per-user folders of the identifier: roaming (settings, logs) and local (web view data).
std::expected<std::filesystem::path, std::string> app_data_dir(const App& app);
std::expected<std::filesystem::path, std::string> app_local_data_dir(const App& app);

// Installs the log hook; lines met before it is installed reach stderr only, if they go there.
void on_log_line(App& app, LogHook hook);

// Sends an event with a JSON payload to every page listener of the application.
std::expected<void, std::string> emit_to_pages(App& app, std::string_view event,
                                               std::string payload_json);

// Opens an address or a folder with the system's default handler.
std::expected<void, std::string> open_with_system_handler(App& app, std::string_view target);

} // namespace shell
