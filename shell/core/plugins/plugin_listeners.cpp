/*
 * Keeps the page listeners of all plugins in one table held in the app's managed state. The page
 * adds and removes entries through two commands, and native code asks for those of one plugin and
 * event. register_listener_commands installs the table before it registers the handlers that look
 * it up, and each access to the list holds the table's mutex.
 */
#include "plugins/plugin_listeners.h"

#include "plugins/plugin_args.h"

#include <mutex>

namespace shell::detail {
namespace {

struct PluginListenerTable {
    std::mutex lock;
    std::vector<PluginListener> listeners;
};

std::shared_ptr<PluginListenerTable> listener_table(App& app) {
    return get_managed_state<PluginListenerTable>(app);
}

// The id's key is a parameter because registering calls it "handler" and removing calls it
// "channelId"; both are compared as the same channel number.
std::expected<std::pair<std::string, std::int64_t>, std::string>
listener_args(const CommandRequest& req, std::string_view id_key) {
    auto event = arg_text(req, "event");
    if (!event) return std::unexpected(event.error());
    auto id = arg_json(req, id_key);
    if (!id) return std::unexpected(id.error());
    if (!id->is_number_integer() || id->get<std::int64_t>() < 0)
        return std::unexpected(invalid_type_text(req, id_key, *id, "u32"));
    return std::pair{*event, id->get<std::int64_t>()};
}

} // namespace

void register_listener_commands(App& app, const std::string& plugin) {
    // Runs once for each plugin with listeners; the first call creates the table and later ones
    // share it.
    if (!listener_table(app)) put_managed_state(app, std::make_shared<PluginListenerTable>());
    add_plugin_command(app, plugin, "register_listener", [plugin](CommandRequest req) {
        auto args = listener_args(req, "handler");
        if (!args) return respond_error(req, args.error());
        auto table = listener_table(*req.app);
        {
            // The inner scope releases the mutex before the answer is sent.
            std::lock_guard guard(table->lock);
            table->listeners.push_back({plugin, args->first, req.webview_label, args->second});
        }
        respond_json(req, "null");
    });
    add_plugin_command(app, plugin, "remove_listener", [plugin](CommandRequest req) {
        auto args = listener_args(req, "channelId");
        if (!args) return respond_error(req, args.error());
        auto table = listener_table(*req.app);
        {
            std::lock_guard guard(table->lock);
            // All four fields must match, so a web view removes only its own entries. A listener
            // registered twice is erased twice over by one call, and no match still answers null.
            std::erase_if(table->listeners, [&](const PluginListener& l) {
                return l.plugin == plugin && l.event == args->first &&
                       l.webview_label == req.webview_label && l.channel == args->second;
            });
        }
        respond_json(req, "null");
    });
}

std::vector<PluginListener> plugin_listeners(App& app, std::string_view plugin,
                                             std::string_view event) {
    // Returns copies, so the caller can walk them without the lock while pages register or remove
    // listeners.
    std::vector<PluginListener> out;
    auto table = listener_table(app);
    if (!table) return out;
    std::lock_guard guard(table->lock);
    for (const auto& l : table->listeners)
        if (l.plugin == plugin && l.event == event) out.push_back(l);
    return out;
}

} // namespace shell::detail
