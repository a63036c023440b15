// Store plugin: the page's face of the settings files. A page opens a store by a path relative
// to the application data folder and then works on it by resource id; the store is the very one
// the client itself uses for that file.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"
#include "store/store_ops.h"

#include <filesystem>
#include <shell/store.h>

namespace shell::detail {
namespace {

constexpr const char* store_kind = "store";

// What a page holds: the shared store and the defaults its load asked for (for "reset").
struct PageStore {
    Store file;
    StoreEntries defaults;
};

// Pages name stores inside the application data folder only.
std::expected<std::string, std::string> page_store_path(const CommandRequest& req) {
    auto path = arg_text(req, "path");
    if (!path) return path;
    auto normal = std::filesystem::path(*path).lexically_normal();
    bool outside = path->empty() || normal.has_root_path() || normal.empty() || normal == "." ||
                   !normal.has_filename() || *normal.begin() == "..";
    if (outside)
        return std::unexpected("store path must be relative to the application data folder: \"" +
                               *path + "\"");
    return normal.generic_string();
}

std::expected<StoreEntries, std::string> load_defaults(const CommandRequest& req) {
    auto given = arg_json(req, "defaults");
    if (!given || given->is_null()) return StoreEntries{};
    if (!given->is_object())
        return std::unexpected(invalid_type_text(req, "defaults", *given, "a map"));
    StoreEntries out;
    for (const auto& [key, value] : given->items())
        out.emplace(key, value);
    return out;
}

void answer_rid(const CommandRequest& req, Store file, StoreEntries defaults) {
    auto page_store = std::make_shared<PageStore>(PageStore{std::move(file), std::move(defaults)});
    respond_value(req, resource_add(*req.app, req.webview_label, page_store, store_kind));
}

// {path, defaults?, createNew?}: the store, with the defaults filled in where the file has no
// value; createNew starts from the defaults alone.
void load(CommandRequest req) {
    auto path = page_store_path(req);
    if (!path) return respond_error(req, path.error());
    auto defaults = load_defaults(req);
    if (!defaults) return respond_error(req, defaults.error());
    auto fresh = arg_json(req, "createNew");
    bool create_new = fresh && fresh->is_boolean() && fresh->get<bool>();
    auto file = store_open(*req.app, *path);
    if (!file) return respond_error(req, file.error());
    if (create_new) store_file_clear(*file);
    for (const auto& [key, value] : *defaults)
        if (!store_file_get(**file, key)) store_file_set(*file, key, value);
    answer_rid(req, *file, std::move(*defaults));
}

// {path}: a store that is already open (by the client or a page), or null.
void get_store(CommandRequest req) {
    auto path = page_store_path(req);
    if (!path) return respond_error(req, path.error());
    auto file = registry_find(*req.app->stores, *path);
    if (!file) return respond_json(req, "null");
    answer_rid(req, file, {});
}

using StoreCommand = std::function<void(const CommandRequest&, PageStore&)>;

// Commands on a held store: {rid, ...}; a number unknown in the calling web view finds nothing.
PluginCommand on_store(StoreCommand body) {
    return [body = std::move(body)](CommandRequest req) {
        auto rid = arg_rid(req);
        if (!rid) return respond_error(req, rid.error());
        auto held = resource_get<PageStore>(*req.app, req.webview_label, *rid, store_kind);
        if (!held) return respond_error(req, resource_invalid_text(*rid));
        body(req, *held);
    };
}

using KeyCommand = std::function<Json(const Store&, const std::string& key)>;

PluginCommand on_key(KeyCommand body) {
    return on_store([body = std::move(body)](const CommandRequest& req, PageStore& held) {
        auto key = arg_text(req, "key");
        if (!key) return respond_error(req, key.error());
        respond_value(req, body(held.file, *key));
    });
}

void set(const CommandRequest& req, PageStore& held) {
    auto key = arg_text(req, "key");
    if (!key) return respond_error(req, key.error());
    auto value = arg_json(req, "value");
    if (!value) return respond_error(req, value.error());
    store_file_set(held.file, *key, std::move(*value));
    respond_json(req, "null");
}

// Answers a value computed from a snapshot of the entries.
PluginCommand on_entries(std::function<Json(const StoreEntries&)> body) {
    return on_store([body = std::move(body)](const CommandRequest& req, PageStore& held) {
        respond_value(req, body(store_file_entries(*held.file)));
    });
}

Json keys_of(const StoreEntries& entries) {
    Json out = Json::array();
    for (const auto& [key, value] : entries)
        out.push_back(key);
    return out;
}

Json values_of(const StoreEntries& entries) {
    Json out = Json::array();
    for (const auto& [key, value] : entries)
        out.push_back(value);
    return out;
}

Json pairs_of(const StoreEntries& entries) {
    Json out = Json::array();
    for (const auto& [key, value] : entries)
        out.push_back(Json::array({key, value}));
    return out;
}

} // namespace

void register_store_commands(App& app) {
    const std::string p = "store";
    add_plugin_command(app, p, "load", load);
    add_plugin_command(app, p, "get_store", get_store);
    add_plugin_command(app, p, "set", on_store(set));
    add_plugin_command(app, p, "get", on_key([](const Store& s, const std::string& key) -> Json {
                           return store_file_get(*s, key).value_or(nullptr);
                       }));
    add_plugin_command(app, p, "has", on_key([](const Store& s, const std::string& key) -> Json {
                           return store_file_get(*s, key).has_value();
                       }));
    add_plugin_command(app, p, "delete", on_key([](const Store& s, const std::string& key) -> Json {
                           return store_file_erase(s, key);
                       }));
    add_plugin_command(app, p, "clear", on_store([](const CommandRequest& req, PageStore& held) {
                           store_file_clear(held.file);
                           respond_json(req, "null");
                       }));
    add_plugin_command(app, p, "reset", on_store([](const CommandRequest& req, PageStore& held) {
                           store_file_clear(held.file);
                           for (const auto& [key, value] : held.defaults)
                               store_file_set(held.file, key, value);
                           respond_json(req, "null");
                       }));
    add_plugin_command(app, p, "keys", on_entries(keys_of));
    add_plugin_command(app, p, "values", on_entries(values_of));
    add_plugin_command(app, p, "entries", on_entries(pairs_of));
    add_plugin_command(app, p, "length",
                       on_entries([](const StoreEntries& e) -> Json { return e.size(); }));
    add_plugin_command(app, p, "reload", on_store([](const CommandRequest& req, PageStore& held) {
                           store_file_reload(*held.file);
                           respond_json(req, "null");
                       }));
    add_plugin_command(app, p, "save", on_store([](const CommandRequest& req, PageStore& held) {
                           respond_done(req, store_file_save(*held.file));
                       }));
}

} // namespace shell::detail
