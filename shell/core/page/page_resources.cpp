#include "page/page_resources.h"

#include <cstdlib>
#include <sodium.h>

namespace shell::detail {

void install_resource_table(App& app) {
    if (sodium_init() < 0) std::abort(); // no random source: nothing here can be made safe
    if (!app.resources) app.resources = std::make_shared<ResourceTable>();
}

ResourceTable& resource_table(App& app) {
    return *app.resources;
}

ResourceId resource_add(App& app, std::string_view webview, std::shared_ptr<void> object,
                        std::string kind) {
    auto& table = resource_table(app);
    std::lock_guard guard(table.lock);
    auto& own = table.by_webview[std::string(webview)];
    // Random numbers: a page cannot walk the table by counting.
    ResourceId rid = 0;
    do {
        rid = randombytes_random();
    } while (rid == 0 || own.contains(rid));
    own.emplace(rid, Resource{std::move(object), std::move(kind)});
    return rid;
}

std::shared_ptr<void> resource_find(App& app, std::string_view webview, ResourceId rid,
                                    std::string_view kind) {
    auto& table = resource_table(app);
    std::lock_guard guard(table.lock);
    auto view = table.by_webview.find(webview);
    if (view == table.by_webview.end()) return nullptr;
    auto it = view->second.find(rid);
    if (it == view->second.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

bool resource_close(App& app, std::string_view webview, ResourceId rid) {
    std::shared_ptr<void> released; // dropped outside the lock: its destructor may do work
    auto& table = resource_table(app);
    std::lock_guard guard(table.lock);
    auto view = table.by_webview.find(webview);
    if (view == table.by_webview.end()) return false;
    auto it = view->second.find(rid);
    if (it == view->second.end()) return false;
    released = std::move(it->second.object);
    view->second.erase(it);
    return true;
}

void resource_forget_webview(App& app, std::string_view webview) {
    std::map<ResourceId, Resource> released;
    auto& table = resource_table(app);
    {
        std::lock_guard guard(table.lock);
        auto view = table.by_webview.find(webview);
        if (view == table.by_webview.end()) return;
        released = std::move(view->second);
        table.by_webview.erase(view);
    }
}

std::string resource_invalid_text(ResourceId rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

} // namespace shell::detail
