// Revealing items in the file manager where a backend has no way to select them: their
// folders are opened.
#include "backend.h"

#include <set>
#include <shell/files.h>

namespace shell::detail {

std::vector<std::filesystem::path> item_folders(const std::vector<std::filesystem::path>& items) {
    std::vector<std::filesystem::path> folders;
    std::set<std::filesystem::path> seen;
    for (const auto& item : items) {
        auto folder = item.parent_path();
        if (seen.insert(folder).second) folders.push_back(std::move(folder));
    }
    return folders;
}

void open_item_folders(Backend& backend, const std::vector<std::filesystem::path>& items,
                       const Done& done) {
    for (const auto& folder : item_folders(items))
        if (auto r = backend.open_with_system_handler(path_text(folder)); !r) return done(r);
    done({});
}

void Backend::reveal_items_impl(std::vector<std::filesystem::path> items, Done done) {
    open_item_folders(*this, items, done);
}

} // namespace shell::detail
