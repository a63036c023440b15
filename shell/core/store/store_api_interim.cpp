// INTERIM (updater branch): the public store calls over the settings files, until the settings
// branch brings the real ones; delete this file when merging it.
#include "app_impl.h"
#include "store/store_file.h"

#include <shell/store.h>

namespace shell {

std::expected<Store, std::string> store_open(App& app, std::string_view file_name) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (!app.stores) app.stores = std::make_shared<detail::StoreRegistry>();
    auto folder = app_data_dir(app);
    if (!folder) return std::unexpected(folder.error());
    return detail::registry_open(*app.stores, *folder, file_name);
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
