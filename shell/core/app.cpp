#include "app_impl.h"
#include "events.h"
#include "task_runtime.h"
#include "updater_plugin/appimage_install.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <shell/env.h>
#include <shell/plugins.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace shell {
namespace {
std::vector<std::string>& args_storage() {
    static std::vector<std::string> args;
    return args;
}
} // namespace

void set_process_args(int argc, char** argv) {
    args_storage().assign(argv, argv + argc);
}

namespace detail {
const std::vector<std::string>& process_args() {
    return args_storage();
}

void run_exit_hooks(App& app) {
    std::call_once(app.exit_hooks_ran, [&] {
        for (auto& hook : app.exit_hooks)
            hook();
    });
}

void hand_to_log_hook(const App& app, std::string_view line) {
    LogHook hook;
    {
        std::lock_guard guard(app.log_lock);
        hook = app.log_hook;
    }
    if (hook) hook(line); // outside the lock: the hook writes a file
}

void report_line(const App& app, std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    hand_to_log_hook(app, line);
}

void report_unread_file(const App& app, std::string_view line) {
    {
        std::lock_guard guard(app.log_lock);
        if (!app.log_hook || !app.unread_files_reported.emplace(line).second) return;
    }
    hand_to_log_hook(app, line);
}

void stop_tasks(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + task_stop_bound;
    app.tasks->stop();
    app.blocking_tasks->stop();
    for (auto* runtime : {app.tasks.get(), app.blocking_tasks.get()})
        for (const auto& name : runtime->wait_until(deadline))
            report_line(app, "task \"" + name + "\" did not stop within " +
                                 std::to_string(task_stop_bound.count()) + " ms");
}

void register_plugin_command(App& app, const std::string& plugin, const std::string& command,
                             PluginCommand handler) {
    app.plugin_commands[plugin][command] = std::move(handler);
}
} // namespace detail

App::~App() {
    if (tasks) tasks->join();
    if (blocking_tasks) blocking_tasks->join();
}

Builder make_builder() {
    return Builder{};
}

void register_plugin(Builder& builder, Plugin plugin) {
    std::erase_if(builder.plugins, [&](const Plugin& p) { return p.name == plugin.name; });
    builder.plugins.push_back(std::move(plugin));
}

std::expected<AppHandle, std::string> build_app(Builder builder, AppContext context) {
    auto app = std::make_shared<App>();
    app->context = std::move(context);
    app->backend = detail::make_backend();
    app->backend->set_application_id(app->context.config.identifier);
    app->plugins = std::move(builder.plugins);
    app->command_hook = std::move(builder.command_hook);
    app->setup_hook = std::move(builder.setup_hook);
    app->state = std::move(builder.state);
    // The runtimes end before the rest of the application (see ~App), so their reports may
    // reach it.
    auto report = [raw = app.get()](std::string_view line) { detail::report_line(*raw, line); };
    app->tasks = std::make_shared<detail::TaskRuntime>(report);
    // Every blocking task ends in bounded time (the updater's requests have limits) except the
    // check loop and a download that keeps moving, so a ceiling queues a flood of page-started
    // work instead of growing a thread for each.
    app->blocking_tasks = std::make_shared<detail::TaskRuntime>(report, 16);
    app->events = std::make_shared<detail::EventRegistry>();
    detail::install_store_registry(*app);
    app->argv = detail::process_args();
    detail::register_core_commands(*app);
    for (auto& plugin : app->plugins) {
        if (!plugin.init) continue;
        if (auto r = plugin.init(*app); !r) return std::unexpected(r.error());
    }
    return app;
}

int run_event_loop(const AppHandle& app) {
    int code = app->backend->run([app] {
        if (!app->setup_hook) return;
        if (auto r = app->setup_hook(app); !r) {
            // Setup failures end the process at once, as the shell's own panic would.
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         r.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    detail::run_exit_hooks(*app);
    detail::stop_tasks(*app);
    return code;
}

void exit_app(App& app, int code) {
    // Queued to the loop; when it cannot be delivered, clean up and end the process here.
    auto self = app.shared_from_this();
    if (!app.backend->post([self, code] { self->backend->quit(code); })) {
        detail::run_exit_hooks(app);
        std::exit(code);
    }
}

namespace {

#ifndef _WIN32
// After an update replaced the AppImage in place, /proc/self/exe names the old, deleted file;
// the AppImage's own path names the new program. An APPIMAGE inherited by a program that is no
// AppImage names another program and is not followed.
std::string restart_target() {
    if (auto appimage = updater::running_appimage()) return appimage->string();
    return "/proc/self/exe";
}
#endif

[[noreturn]] void start_again(App& app) {
    // The pages get to run the events sent before the restart (the update's last progress and
    // its "ready"); a page that does not answer holds the restart for a short while only.
    if (app.backend->on_main_thread()) app.backend->settle_page_deliveries(std::chrono::seconds(3));
    detail::run_exit_hooks(app);
    const auto& args = app.argv;
#ifdef _WIN32
    detail::start_program_again(args);
#else
    if (!args.empty()) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(restart_target().c_str(), argv.data());
    }
#endif
    std::_Exit(1);
}

} // namespace

void restart_app(App& app) {
    // Off the main thread the restart takes its turn on the loop, so work queued before it (the
    // events that announce an installed update) still reaches the pages. Should the loop drop
    // it unrun, the promise breaks and the restart happens here.
    if (!app.backend->on_main_thread()) {
        auto turn = std::make_shared<std::promise<void>>();
        auto dropped = turn->get_future();
        auto self = app.shared_from_this();
        if (app.backend->post([self, turn] { start_again(*self); })) {
            turn.reset();
            dropped.wait();
        }
    }
    start_again(app);
}

void put_managed_state_erased(App& app, std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(app.state_lock);
    app.state.values.emplace(type, std::move(value));
}

std::shared_ptr<void> get_managed_state_erased(App& app, std::type_index type) {
    std::lock_guard lock(app.state_lock);
    auto it = app.state.values.find(type);
    return it == app.state.values.end() ? nullptr : it->second;
}

const AppContext& app_context(const App& app) {
    return app.context;
}
const SemVer& package_version(const App& app) {
    return app.context.package.version;
}
AppHandle app_handle(App& app) {
    return app.shared_from_this();
}

namespace {
std::expected<std::filesystem::path, std::string> joined(const App& app, detail::FolderKind kind) {
    auto base = app.backend->folder(kind);
    if (!base) return base;
    return *base / app.context.config.identifier;
}
} // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(const App& app) {
    return joined(app, detail::FolderKind::config);
}
std::expected<std::filesystem::path, std::string> app_local_data_dir(const App& app) {
    return joined(app, detail::FolderKind::data);
}

void on_log_line(App& app, LogHook hook) {
    std::lock_guard guard(app.log_lock);
    app.log_hook = std::move(hook);
}

std::expected<void, std::string> open_with_system_handler(App& app, std::string_view target) {
    std::string text(target);
    return detail::run_on_main(app, [&] { return app.backend->open_with_system_handler(text); });
}

} // namespace shell
