/*
 * Looks up an already opened store under the registry's lock, and rereads a store's file on
 * request.
 */
#include "store/store_ops.h"

namespace shell::detail {

std::shared_ptr<StoreFile> registry_find(StoreRegistry& registry, std::string_view file_name) {
    std::lock_guard guard(registry.lock);
    auto it = registry.stores.find(file_name);
    return it == registry.stores.end() ? nullptr : it->second;
}

void store_file_reload(StoreFile& store) {
    auto entries = read_store_file(store.path); // read outside the lock: readers keep going
    std::lock_guard guard(store.lock);
    store.entries = std::move(entries);
    // A timer already armed still fires, but on_timer finds no due time and returns without
    // writing.
    store.due.reset();
}

} // namespace shell::detail
