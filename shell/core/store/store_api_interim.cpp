// Stand-in for the settings-file plugin's entry points until the plugin itself lands: the
// application's stores over the store-file module, without the autosave timer (the client's
// saves are explicit). Delete this file when the plugin defines these functions.
#include "app_impl.h"
#include "store/store_file.h"

#include <shell/store.h>

namespace shell {

std::expected<Store, std::string> store_open(App& app, std::string_view file_name) {
    auto dir = app_data_dir(app);
    if (!dir) return std::unexpected(dir.error());
    std::shared_ptr<detail::StoreRegistry> registry;
    {
        std::lock_guard lock(app.state_lock);
        if (!app.stores) app.stores = std::make_shared<detail::StoreRegistry>();
        registry = app.stores;
    }
    return detail::registry_open(*registry, *dir, file_name);
}

std::optional<Json> store_get(const Store& store, std::string_view key) {
    return detail::store_file_get(*store, key);
}

void store_set(const Store& store, std::string_view key, Json value) {
    detail::store_file_set(store, key, std::move(value));
}

std::expected<void, std::string> store_save(const Store& store) {
    return detail::store_file_save(*store);
}

} // namespace shell
