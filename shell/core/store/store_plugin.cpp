// The settings-file plugin's API over the application's store registry.
#include "app_impl.h"
#include "store/store_file.h"

#include <shell/store.h>
#include <shell/task.h>

namespace shell {
namespace detail {

void install_store_registry(App& app) {
    app.stores = std::make_shared<StoreRegistry>();
    auto weak = std::weak_ptr<App>(app.shared_from_this());
    // Autosaves wait on a worker, so a burst of changes costs one write.
    app.stores->schedule = [weak](std::chrono::milliseconds delay, std::function<void()> task) {
        auto a = weak.lock();
        if (!a) return;
        spawn_task(*a, [delay, task = std::move(task)] {
            shell::sleep(delay);
            task();
        });
    };
    app.stores->notice = [weak](std::string line) {
        if (auto a = weak.lock()) report_unread_file(*a, line);
    };
    app.exit_hooks.push_back([registry = app.stores] { registry_save_all(*registry); });
}

} // namespace detail

std::expected<Store, std::string> store_open(App& app, std::string_view file_name) {
    auto dir = app_data_dir(app);
    if (!dir) return std::unexpected(dir.error());
    return detail::registry_open(*app.stores, *dir, file_name);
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
