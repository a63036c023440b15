#pragma once
// The application record behind shell::App, shared by the core's modules.
#include "backend.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shell/app.h>
#include <shell/command.h>
#include <string>
#include <vector>

namespace shell::detail {
class TaskRuntime;
struct StoreRegistry;
struct EventRegistry;
struct ResourceTable;
struct GroupState;
} // namespace shell::detail

namespace shell {

// A plugin's page command: served on the main thread; may answer later through the request.
using PluginCommand = std::function<void(CommandRequest)>;

struct App : std::enable_shared_from_this<App> {
    // Stops the tasks and waits for them first: none runs on into a half-destroyed application.
    ~App();

    AppContext context;
    std::unique_ptr<detail::Backend> backend;
    std::vector<Plugin> plugins;
    CommandHook command_hook;
    SetupHook setup_hook;

    std::mutex state_lock;
    ManagedState state;

    // "plugin:NAME|command" handlers by plugin name, then command name.
    std::map<std::string, std::map<std::string, PluginCommand>> plugin_commands;
    // Exit hooks run once, in registration order, when the loop ends or before a hand-over exit.
    std::vector<std::function<void()>> exit_hooks;
    std::once_flag exit_hooks_ran;

    std::mutex window_hooks_lock;
    std::multimap<std::string, WindowEventHook> window_hooks;

    std::shared_ptr<detail::TaskRuntime> tasks;
    // Work that may wait on the network for long (update checks and downloads), kept apart so
    // that it never holds the workers page commands need.
    std::shared_ptr<detail::TaskRuntime> blocking_tasks;
    std::shared_ptr<detail::StoreRegistry> stores;
    std::shared_ptr<detail::EventRegistry> events;
    std::shared_ptr<detail::ResourceTable> resources; // objects pages hold by number
    std::shared_ptr<detail::GroupState> groups;       // page-made tray icons, menu ids

    mutable std::mutex log_lock;
    LogHook log_hook;
    mutable std::set<std::string, std::less<>> unread_files_reported; // each line once a run
    // Set while an update is being downloaded or installed: one at a time.
    std::shared_ptr<std::atomic<bool>> update_install_busy = std::make_shared<std::atomic<bool>>();

    std::string autostart_name;
    std::vector<std::string> autostart_args;
    std::vector<std::string> argv; // the program's own arguments, for restarts
};

namespace detail {
// The application's settings-file stores, saved once more at exit.
void install_store_registry(App& app);
// Runs every exit hook once.
void run_exit_hooks(App& app);
// Hands the line to the log hook, when one is installed.
void hand_to_log_hook(const App& app, std::string_view line);
// Writes the line to stderr, then hands it to the log hook.
void report_line(const App& app, std::string_view line);
// Hands a line about a file not read to the log hook; a line already given is not repeated (a
// folder lookup may meet the same file at every call).
void report_unread_file(const App& app, std::string_view line);
// Tells the running tasks to stop and waits for them, task_stop_bound at most; those still
// running then are reported by name.
void stop_tasks(App& app);
// Runs fn on the main thread and waits for it; at once when already there.
template <class F> auto run_on_main(App& app, F&& fn) -> decltype(fn());
// The command arguments of this process (set by the program's entry through set_process_args).
const std::vector<std::string>& process_args();
void register_plugin_command(App& app, const std::string& plugin, const std::string& command,
                             PluginCommand handler);
#ifdef _WIN32
// Starts the running program's file again with `args` (the path first, left out) and ends this
// process; returns only when the new process could not be started. Defined by the Windows
// backend.
void start_program_again(const std::vector<std::string>& args);
#endif
} // namespace detail

} // namespace shell

#include "main_thread.h"
