#pragma once
// Native objects that pages hold by id (images, menus, tray icons). Each belongs to the web
// view whose page made it: only that web view reaches it, and it goes when the page's
// document goes. Ids are random, so one page cannot name another's objects by counting.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace shell::detail {

// Fits a JavaScript number exactly (below 2^53).
using ResourceId = std::uint64_t;

struct ResourceTable {
    // Holds object for the page of webview; gives its new id.
    ResourceId add(std::string webview, std::shared_ptr<void> object, std::string kind);
    // The object under rid when webview owns it and it is of that kind; null otherwise.
    std::shared_ptr<void> get(std::string_view webview, ResourceId rid,
                              std::string_view kind) const;
    template <class T>
    std::shared_ptr<T> get_as(std::string_view webview, ResourceId rid,
                              std::string_view kind) const {
        return std::static_pointer_cast<T>(get(webview, rid, kind));
    }
    // Releases rid when webview owns it; false when it does not (or it is gone already).
    bool close(std::string_view webview, ResourceId rid);
    // Releases everything webview holds (its document went away).
    void forget_webview(std::string_view webview);

  private:
    struct Entry {
        std::string webview;
        std::string kind;
        std::shared_ptr<void> object;
    };
    mutable std::mutex lock_;
    std::map<ResourceId, Entry> entries_;
};

} // namespace shell::detail
