/*
 * Hands out random ids for shared objects, each tied to the webview that added it. Lookup and
 * closing need the matching webview, and one mutex guards the table in each method.
 */
#include "resources.h"

#include <sodium.h>
#include <vector>

namespace shell::detail {

ResourceId ResourceTable::add(std::string webview, std::shared_ptr<void> object, std::string kind) {
    static const bool ready = sodium_init() >= 0; // idempotent; the generator works either way
    (void)ready;
    std::lock_guard guard(lock_);
    for (;;) {
        ResourceId rid = 0;
        randombytes_buf(&rid, sizeof rid);
        // Keeps 53 bits, so the largest id is 9007199254740991, the last integer in the range a
        // JavaScript number holds exactly.
        rid &= (ResourceId{1} << 53) - 1;
        // Zero is not handed out, and an id in use is drawn again.
        if (rid == 0 || entries_.contains(rid)) continue;
        entries_.emplace(rid, Entry{std::move(webview), std::move(kind), std::move(object)});
        return rid;
    }
}

std::shared_ptr<void> ResourceTable::get(std::string_view webview, ResourceId rid,
                                         std::string_view kind) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(rid);
    // An unknown id, another webview's id and a wrong kind all give the same null.
    if (it == entries_.end() || it->second.webview != webview || it->second.kind != kind)
        return nullptr;
    // The caller's copy keeps the object alive even if the entry is closed meanwhile.
    return it->second.object;
}

bool ResourceTable::close(std::string_view webview, ResourceId rid) {
    std::shared_ptr<void> released; // dropped after the lock: its owner may call out
    std::lock_guard guard(lock_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.webview != webview) return false;
    released = std::move(it->second.object);
    entries_.erase(it);
    return true;
}

void ResourceTable::forget_webview(std::string_view webview) {
    // Declared before the guard and so destroyed after it: the objects' destructors run with the
    // mutex free and may use this table again.
    std::vector<std::shared_ptr<void>> released;
    std::lock_guard guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.webview == webview) {
            released.push_back(std::move(it->second.object));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace shell::detail
