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
    // The wait is a timer of the loop and the write a task, so a flood of changes holds one
    // timer per store and no worker.
    app.stores->timers.after = [weak](std::chrono::milliseconds delay, std::function<void()> fn) {
        auto a = weak.lock();
        return a && a->backend->post_after(delay, std::move(fn));
    };
    app.stores->timers.work = [weak](std::function<void()> fn) {
        if (auto a = weak.lock()) spawn_task(*a, "store autosave", std::move(fn));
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
