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

void Backend::reveal_items(std::vector<std::filesystem::path> items, Done done) {
    for (const auto& folder : item_folders(items))
        if (auto r = open_with_system_handler(path_text(folder)); !r) return done(r);
    done({});
}

} // namespace shell::detail
