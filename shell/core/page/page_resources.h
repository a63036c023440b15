#pragma once
// Objects a page holds by number (stores today; images, menus and trays may join). Each web view
// has its own table, so a number taken from one page means nothing in another.
#include "app_impl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace shell::detail {

using ResourceId = std::uint32_t;

struct Resource {
    std::shared_ptr<void> object;
    std::string kind; // "store", ...: a number of one kind is never read as another
};

struct ResourceTable {
    std::mutex lock;
    std::map<std::string, std::map<ResourceId, Resource>, std::less<>> by_webview;
};

// Creates the application's table; called with the shell's own commands while the app is built.
void install_resource_table(App& app);
ResourceTable& resource_table(App& app);

// Adds an object under a fresh random number, unique within the web view.
ResourceId resource_add(App& app, std::string_view webview, std::shared_ptr<void> object,
                        std::string kind);
// The object, or null when the number is unknown in this web view or of another kind.
std::shared_ptr<void> resource_find(App& app, std::string_view webview, ResourceId rid,
                                    std::string_view kind);
template <class T>
std::shared_ptr<T> resource_get(App& app, std::string_view webview, ResourceId rid,
                                std::string_view kind) {
    return std::static_pointer_cast<T>(resource_find(app, webview, rid, kind));
}
// Releases the number; false when it was unknown in this web view.
bool resource_close(App& app, std::string_view webview, ResourceId rid);
// Releases every object of a web view (its document went away).
void resource_forget_webview(App& app, std::string_view webview);

// The page's error text for a number that names nothing here.
std::string resource_invalid_text(ResourceId rid);

} // namespace shell::detail
