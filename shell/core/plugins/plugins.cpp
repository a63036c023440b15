// The nine plugins. Each registers its page commands while the application is built; the
// single-instance guard decides there whether this launch hands over and ends.
#include "app_impl.h"
#include "plugins/plugin_commands.h"
#include "single_instance.h"
#include "updater_plugin/endpoints.h"
#include "updater_plugin/updater_internal.h"

#include <cstdlib>
#include <shell/plugins.h>

namespace shell {

Plugin single_instance_plugin(SecondInstanceHook hook) {
    return {"single-instance", [hook](App& app) -> std::expected<void, std::string> {
                std::string payload = detail::encode_second_instance_payload(
                    detail::current_dir_text(), detail::process_args());
                auto weak = std::weak_ptr<App>(app.shared_from_this());
                auto role = app.backend->single_instance(
                    app.context.config.identifier, payload, [weak, hook](std::string received) {
                        auto a = weak.lock();
                        if (!a || !hook) return;
                        auto message =
                            detail::decode_second_instance_payload(received, detail::kPayloadNul);
                        hook(a, std::move(message.args), std::move(message.cwd));
                    });
                if (role == detail::InstanceRole::handed_over) {
                    detail::run_exit_hooks(app);
                    std::exit(0);
                }
                return {};
            }};
}

Plugin opener_plugin() {
    return {"opener", [](App& app) -> std::expected<void, std::string> {
                detail::register_opener_commands(app);
                return {};
            }};
}
Plugin store_plugin() {
    return {"store", [](App& app) -> std::expected<void, std::string> {
                detail::register_store_commands(app);
                return {};
            }};
}
Plugin shell_plugin() {
    return {"shell", [](App& app) -> std::expected<void, std::string> {
                detail::register_shell_commands(app);
                return {};
            }};
}
Plugin os_plugin() {
    return {"os", [](App& app) -> std::expected<void, std::string> {
                detail::register_os_commands(app);
                return {};
            }};
}
Plugin notification_plugin() {
    return {"notification", [](App& app) -> std::expected<void, std::string> {
                detail::register_notification_commands(app);
                return {};
            }};
}
Plugin process_plugin() {
    return {"process", [](App& app) -> std::expected<void, std::string> {
                detail::register_process_commands(app);
                return {};
            }};
}
Plugin updater_plugin() {
    return {"updater", [](App& app) -> std::expected<void, std::string> {
                // A bad endpoint stops the build: the client must never ask over plain HTTP.
                auto it = app.context.config.plugin_settings.find("updater");
                if (it != app.context.config.plugin_settings.end())
                    if (auto settings = detail::read_updater_settings(it->second); !settings)
                        return std::unexpected(settings.error());
                detail::remove_stale_downloads(app);
                detail::register_updater_commands(app);
                return {};
            }};
}

Plugin autostart_plugin(std::string app_name, std::vector<std::string> args) {
    return {"autostart", [app_name, args](App& app) -> std::expected<void, std::string> {
                app.autostart_name = app_name;
                app.autostart_args = args;
                detail::register_autostart_commands(app);
                return {};
            }};
}

} // namespace shell
