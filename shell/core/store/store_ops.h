#pragma once
// Store operations the page's store commands need beyond the client's own use.
#include "store/store_file.h"

namespace shell::detail {

// The store of `file_name` when someone already opened it; null otherwise (no file is read).
std::shared_ptr<StoreFile> registry_find(StoreRegistry& registry, std::string_view file_name);

// Replaces the memory copy with the file's contents (store_file_take_read).
void store_file_reload(StoreFile& store);

} // namespace shell::detail
