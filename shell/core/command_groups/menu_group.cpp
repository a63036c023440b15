// "plugin:menu|...": menus and items a page builds and holds (for its tray icons; the main
// window shows no native menu bar).
#include "command_groups/group_state.h"

#include <algorithm>
#include <array>

namespace shell::detail {
namespace {

// The resource table's tag for every node, whatever its own kind: a Check and a Submenu are both
// stored under "menu". The finer distinction is MenuNode::kind, checked after the lookup.
constexpr const char* kind = "menu";
constexpr std::array kinds = {"Menu", "MenuItem", "Submenu", "Check", "Predefined"};

// Only these two kinds take children; make_node ignores an "items" option on the others.
bool is_container(const MenuNode& n) {
    return n.kind == "Menu" || n.kind == "Submenu";
}

// The node named by the payload's rid and kind, when the command applies to that kind.
std::expected<std::shared_ptr<MenuNode>, std::string>
target(const CommandRequest& req, const std::vector<std::string_view>& allowed) {
    // Builds a {rid, kind} reference from the payload so that menu_from_ref does the checking. A
    // missing kind stays null and is refused there, which gives top-level arguments and nested
    // references the same errors. Only then is the node's kind compared with the allowed list.
    auto rid = arg_rid(req);
    if (!rid) return std::unexpected(rid.error());
    Json ref = {{"rid", *rid}, {"kind", nullptr}};
    if (auto k = arg_json(req, "kind")) ref["kind"] = *k;
    auto node = menu_from_ref(req, "rid", ref);
    if (!node) return node;
    if (std::find(allowed.begin(), allowed.end(), (*node)->kind) == allowed.end())
        return std::unexpected("`" + req.name + "` does not apply to a " + (*node)->kind);
    return node;
}

// A menu the page holds, named by rid alone.
std::expected<std::shared_ptr<MenuNode>, std::string> menu_by_rid(const CommandRequest& req) {
    auto node = held<MenuNode>(req, kind);
    // Shares the table with all other nodes, so a valid rid may name an item; the kind has to be
    // checked separately.
    if (node && (*node)->kind != "Menu")
        return std::unexpected("resource id " + std::to_string((*node)->rid) + " is not a Menu");
    return node;
}

// Items to put into container: each a {rid, kind} the page holds, never a menu itself nor
// one that holds the container.
std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string>
items_for(const CommandRequest& req, const Json& refs, const MenuNode* container) {
    // Checks every reference before returning, so callers change their container only when the
    // whole list is good. The same item may appear twice, or sit in several menus, as the nodes
    // are shared.
    if (!refs.is_array())
        return std::unexpected(invalid_args_text(
            req, "items", "invalid type: " + describe_json_value(refs) + ", expected a sequence"));
    std::vector<std::shared_ptr<MenuNode>> out;
    for (const auto& ref : refs) {
        auto item = menu_from_ref(req, "items", ref);
        if (!item) return std::unexpected(item.error());
        if ((*item)->kind == "Menu")
            return std::unexpected(std::string("a Menu cannot be an item"));
        // Keeps the tree free of cycles, on which menu_contains and find_menu_item rely to end
        // their recursion. If submenu A holds B, appending A to B is refused because A already
        // contains B. make_node passes no container, since nothing can refer to a node that is
        // still being built.
        if (container && (item->get() == container || menu_contains(**item, *container)))
            return std::unexpected(std::string("a menu cannot contain itself"));
        out.push_back(*item);
    }
    return out;
}

std::string text_option(const Json& options, const char* key, std::string fallback = "") {
    auto it = options.find(key);
    // A value of the wrong type counts as absent and gives the fallback, not an error.
    if (it == options.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

// The name of a predefined item: "Separator", or the key of {"About": {...}}.
std::string predefined_name(const Json& item) {
    // Anything else, including null, an empty object or no item at all, becomes a Separator.
    if (item.is_string()) return item.get<std::string>();
    if (item.is_object() && !item.empty()) return item.begin().key();
    return "Separator";
}

std::expected<std::shared_ptr<MenuNode>, std::string>
make_node(const CommandRequest& req, const std::string& node_kind, const Json& options) {
    if (!options.is_object() && !options.is_null())
        return std::unexpected(invalid_args_text(
            req, "options", "invalid type: " + describe_json_value(options) + ", expected a map"));
    // value() below throws on JSON that is not an object, so null options are replaced by an empty
    // object.
    const Json opts = options.is_object() ? options : Json::object();
    auto node = std::make_shared<MenuNode>();
    node->kind = node_kind;
    auto& state = *req.app->groups;
    // The counter moves on even when the page supplies its own id, which then replaces this one.
    // An id that is not a string is kept as its JSON text, so 7 becomes "7"; null keeps the
    // generated id.
    node->id = std::to_string(++state.last_menu_id);
    if (auto id = opts.find("id"); id != opts.end() && !id->is_null())
        node->id = id->is_string() ? id->get<std::string>() : id->dump();
    node->text = node_kind == "Predefined"
                     ? text_option(opts, "text", predefined_name(opts.value("item", Json())))
                     : text_option(opts, "text");
    // Wrongly typed enabled, checked and accelerator values are ignored and the defaults stay,
    // whereas a bad icon or item list fails the whole creation.
    if (auto e = opts.find("enabled"); e != opts.end() && e->is_boolean()) node->enabled = *e;
    if (auto c = opts.find("checked"); c != opts.end() && c->is_boolean()) node->checked = *c;
    if (auto a = opts.find("accelerator"); a != opts.end() && a->is_string())
        node->accelerator = a->get<std::string>();
    if (auto icon = opts.find("icon"); icon != opts.end()) {
        auto decoded = icon_from_json(req, "options", *icon);
        if (!decoded) return std::unexpected(decoded.error());
        node->icon = std::move(*decoded);
    }
    if (auto items = opts.find("items"); items != opts.end() && is_container(*node)) {
        auto children = items_for(req, *items, nullptr);
        if (!children) return std::unexpected(children.error());
        node->items = std::move(*children);
    }
    // The handler is read from the command's arguments, beside options and not inside it. Without
    // an integer there the node has no channel to tell of activations.
    if (auto h = arg_json(req, "handler"); h && h->is_number_integer())
        node->handler = h->get<std::int64_t>();
    return node;
}

void answer_made(const CommandRequest& req, const std::shared_ptr<MenuNode>& node) {
    // Puts the node into the page's table, which gives it its rid. Until this point only the local
    // pointer owns it, so a creation that failed earlier leaves nothing behind.
    auto ref = menu_item_ref(*req.app, req.webview_label, node);
    respond_json(req, Json{{"rid", ref["rid"]}, {"id", ref["id"]}}.dump());
}

void new_menu(CommandRequest req) {
    auto k = arg_text(req, "kind");
    if (!k) return respond_error(req, k.error());
    if (std::find(kinds.begin(), kinds.end(), *k) == kinds.end())
        return respond_error(req, "unknown menu item kind `" + *k + "`");
    auto options = arg_json(req, "options");
    // Missing options are allowed and mean an item with the defaults.
    auto node = make_node(req, *k, options ? *options : Json::object());
    if (!node) return respond_error(req, node.error());
    answer_made(req, *node);
}

// Answers an empty Menu with a generated id; no standard items are added.
void create_default(CommandRequest req) {
    auto node = std::make_shared<MenuNode>();
    node->kind = "Menu";
    node->id = std::to_string(++req.app->groups->last_menu_id);
    answer_made(req, node);
}

// Puts items into the container at the position `where` gives (from its current size).
template <class Where> PluginCommand add_items(Where where) {
    // Serves append, prepend and insert, which differ only in where. All arguments are checked
    // before the insertion, so an error leaves the menu as it was. The new items go in as one
    // block in the order given: inserting X, Y at 1 into A, B gives A, X, Y, B.
    return [where](CommandRequest req) {
        auto node = target(req, {"Menu", "Submenu"});
        if (!node) return respond_error(req, node.error());
        auto refs = arg_json(req, "items");
        if (!refs) return respond_error(req, refs.error());
        auto items = items_for(req, *refs, node->get());
        if (!items) return respond_error(req, items.error());
        auto& children = (*node)->items;
        // where sees the size before the insertion and must return at most that size, as the
        // iterator arithmetic below has no check of its own.
        auto at = where(req, children.size());
        if (!at) return respond_error(req, at.error());
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(*at), items->begin(),
                        items->end());
        refresh_trays_showing(*req.app, **node);
        respond_json(req, "null");
    };
}

using Position = std::expected<std::size_t, std::string>;

Position at_position(const CommandRequest& req, std::size_t size) {
    auto position = arg_u32(req, "position");
    if (!position) return std::unexpected(position.error());
    // A position equal to the size is valid and appends: with 3 items, 3 is accepted and 4 is
    // refused.
    if (*position > size)
        return std::unexpected("position " + std::to_string(*position) + " is out of range");
    return *position;
}

void remove_item(CommandRequest req) {
    auto node = target(req, {"Menu", "Submenu"});
    if (!node) return respond_error(req, node.error());
    auto ref = arg_json(req, "item");
    if (!ref) return respond_error(req, ref.error());
    auto item = menu_from_ref(req, "item", *ref);
    if (!item) return respond_error(req, item.error());
    auto& children = (*node)->items;
    // Compares pointers, not ids, and removes only the first occurrence. An item that is not in
    // this container is no error: the answer is null too, and the trays are left alone.
    if (auto it = std::find(children.begin(), children.end(), *item); it != children.end()) {
        children.erase(it);
        refresh_trays_showing(*req.app, **node);
    }
    respond_json(req, "null");
}

void remove_at(CommandRequest req) {
    auto node = target(req, {"Menu", "Submenu"});
    if (!node) return respond_error(req, node.error());
    auto position = arg_u32(req, "position");
    if (!position) return respond_error(req, position.error());
    auto& children = (*node)->items;
    // Past the end the answer is null, unlike insert, which reports an error. Here the position
    // must be below the size, since an element has to exist.
    if (*position >= children.size()) return respond_json(req, "null");
    // This copy of the pointer keeps the node alive after the erase, as the container may have
    // been its last owner. The page then gets a reference to it.
    auto removed = children[*position];
    children.erase(children.begin() + *position);
    refresh_trays_showing(*req.app, **node);
    respond_json(req, menu_item_ref(*req.app, req.webview_label, removed).dump());
}

void list_items(CommandRequest req) {
    auto node = target(req, {"Menu", "Submenu"});
    if (!node) return respond_error(req, node.error());
    Json out = Json::array();
    // Lists direct children only. menu_item_ref may register a child again, so listing can add
    // entries to the page's resource table.
    for (const auto& child : (*node)->items)
        out.push_back(menu_item_ref(*req.app, req.webview_label, child));
    respond_json(req, out.dump());
}

void get_item(CommandRequest req) {
    auto node = target(req, {"Menu", "Submenu"});
    if (!node) return respond_error(req, node.error());
    auto id = arg_text(req, "id");
    if (!id) return respond_error(req, id.error());
    // Looks at direct children only and answers the first match; find_menu_item is the one that
    // descends into submenus.
    for (const auto& child : (*node)->items)
        if (child->id == *id)
            return respond_json(req, menu_item_ref(*req.app, req.webview_label, child).dump());
    respond_json(req, "null");
}

// A getter or setter of one field of an item.
template <class F> PluginCommand on_item(std::initializer_list<std::string_view> allowed, F f) {
    // The list is copied into a vector because the array behind an initializer_list does not live
    // as long as the registered command. The string_views themselves point at literals, which do.
    std::vector<std::string_view> kinds_allowed(allowed);
    return [kinds_allowed, f](CommandRequest req) {
        auto node = target(req, kinds_allowed);
        if (!node) return respond_error(req, node.error());
        std::expected<Json, std::string> answer = f(req, **node);
        // Trays are refreshed only after a success, and only when req.name begins with set_.
        if (answer && req.name.starts_with("set_")) refresh_trays_showing(*req.app, **node);
        respond_result(req, answer);
    };
}

std::expected<Json, std::string> set_flag(const CommandRequest& req, const char* key, bool& flag) {
    auto v = arg_bool(req, key);
    if (!v) return std::unexpected(v.error());
    // Reached only with a valid boolean, so a failed call leaves the old flag in place. The null
    // Json is what a setter answers on success.
    flag = *v;
    return Json(nullptr);
}

void accepted_menu(CommandRequest req) {
    // The rid must still name a Menu the page holds; a good one is answered with null and nothing
    // is stored.
    auto menu = menu_by_rid(req);
    if (!menu) return respond_error(req, menu.error());
    respond_json(req, "null");
}

void only_on_macos(CommandRequest req) {
    respond_error(req, req.name + " is only available on macOS");
}

void popup(CommandRequest req) {
    // A bad reference gets its own error before the general refusal.
    auto node = target(req, {"Menu", "Submenu"});
    if (!node) return respond_error(req, node.error());
    respond_error(req, "popup menus are not supported on this platform");
}

} // namespace

bool menu_contains(const MenuNode& menu, const MenuNode& node) {
    // Searches all levels by address, so equal ids do not matter. The menu itself is not counted
    // as its own content, which is why items_for compares item and container separately.
    return std::any_of(menu.items.begin(), menu.items.end(), [&](const auto& child) {
        return child.get() == &node || menu_contains(*child, node);
    });
}

MenuNode* find_menu_item(MenuNode& menu, std::string_view id) {
    // Depth-first: a child's whole subtree is searched before its next sibling, and the first
    // match wins if ids repeat. The root's own id is not compared. The result is a bare pointer
    // that owns nothing, valid only while the tree keeps the node.
    for (const auto& child : menu.items) {
        if (child->id == id) return child.get();
        if (auto* found = find_menu_item(*child, id)) return found;
    }
    return nullptr;
}

Json menu_item_ref(App& app, const std::string& webview, const std::shared_ptr<MenuNode>& node) {
    // A node may lack a valid id here: a new one has rid 0, the page may have released the entry,
    // or another web view may have been given the last id. In each case the lookup does not return
    // this node, so it is added again and the new id remembered; otherwise the old id is reused.
    if (resource_find(app, webview, node->rid, kind) != node)
        node->rid = resource_add(app, webview, node, kind);
    return Json{{"rid", node->rid}, {"kind", node->kind}, {"id", node->id}};
}

std::expected<std::shared_ptr<MenuNode>, std::string>
menu_from_ref(const CommandRequest& req, std::string_view key, const Json& ref) {
    // The contains test also protects the lookup below, as operator[] on a const Json must not be
    // given a missing key.
    if (!ref.is_object() || !ref.contains("rid"))
        return std::unexpected(invalid_args_text(req, key,
                                                 "invalid type: " + describe_json_value(ref) +
                                                     ", expected a menu item reference"));
    auto rid = json_rid(req, key, ref["rid"]);
    if (!rid) return std::unexpected(rid.error());
    auto node = resource_get<MenuNode>(*req.app, req.webview_label, *rid, kind);
    if (!node) return std::unexpected(resource_invalid_text(*rid));
    // The reference's kind must match the node's, so a page cannot treat one item type as another.
    // With id 7 naming a Submenu, {rid: 7, kind: "Check"} gives "resource id 7 is not a Check".
    if (auto k = ref.find("kind"); k == ref.end() || !k->is_string() || *k != node->kind)
        return std::unexpected(
            "resource id " + std::to_string(*rid) + " is not a " +
            (k != ref.end() && k->is_string() ? k->get<std::string>() : std::string("menu item")));
    return node;
}

void register_menu_group(App& app) {
    // Fixes the group name, so that each command below gives only its own name and function.
    auto reg = [&](const char* name, PluginCommand f) {
        add_plugin_command(app, "menu", name, std::move(f));
    };
    reg("new", new_menu);
    reg("create_default", create_default);
    reg("append",
        add_items([](const CommandRequest&, std::size_t size) -> Position { return size; }));
    reg("prepend", add_items([](const CommandRequest&, std::size_t) -> Position { return 0; }));
    reg("insert", add_items(at_position));
    reg("remove", remove_item);
    reg("remove_at", remove_at);
    reg("items", list_items);
    reg("get", get_item);
    reg("popup", popup);
    // No native menu bar in the main window: the menu is taken and not shown.
    reg("set_as_app_menu", accepted_menu);
    reg("set_as_window_menu", accepted_menu);
    reg("set_as_windows_menu_for_nsapp", only_on_macos);
    reg("set_as_help_menu_for_nsapp", only_on_macos);

    // Menu is left out, so target refuses both text commands for one.
    const std::initializer_list<std::string_view> with_text = {"MenuItem", "Submenu", "Check",
                                                               "Predefined"};
    reg("text", on_item(with_text,
                        [](const CommandRequest&, MenuNode& n) -> std::expected<Json, std::string> {
                            return n.text;
                        }));
    reg("set_text",
        on_item(with_text,
                [](const CommandRequest& req, MenuNode& n) -> std::expected<Json, std::string> {
                    auto text = arg_text(req, "text");
                    if (!text) return std::unexpected(text.error());
                    n.text = *text;
                    return Json(nullptr);
                }));
    reg("is_enabled",
        on_item({"MenuItem", "Submenu", "Check"},
                [](const CommandRequest&, MenuNode& n) -> std::expected<Json, std::string> {
                    return n.enabled;
                }));
    reg("set_enabled",
        on_item({"MenuItem", "Submenu", "Check"}, [](const CommandRequest& req, MenuNode& n) {
            return set_flag(req, "enabled", n.enabled);
        }));
    reg("is_checked",
        on_item({"Check"},
                [](const CommandRequest&, MenuNode& n) -> std::expected<Json, std::string> {
                    return n.checked;
                }));
    reg("set_checked", on_item({"Check"}, [](const CommandRequest& req, MenuNode& n) {
            return set_flag(req, "checked", n.checked);
        }));
    reg("set_accelerator",
        on_item({"MenuItem", "Check"},
                [](const CommandRequest& req, MenuNode& n) -> std::expected<Json, std::string> {
                    auto accelerator = arg_optional_text(req, "accelerator");
                    if (!accelerator) return std::unexpected(accelerator.error());
                    // Overwrites the optional as a whole, so an empty one clears the accelerator.
                    n.accelerator = *accelerator;
                    return Json(nullptr);
                }));
    reg("set_icon",
        on_item({"MenuItem", "Submenu", "Check"},
                [](const CommandRequest& req, MenuNode& n) -> std::expected<Json, std::string> {
                    auto icon = arg_json(req, "icon");
                    // A missing icon argument is treated like null and clears the icon. The node
                    // is changed only after decoding has succeeded, so a bad image leaves the old
                    // icon.
                    auto decoded = icon_from_json(req, "icon", icon ? *icon : Json(nullptr));
                    if (!decoded) return std::unexpected(decoded.error());
                    n.icon = std::move(*decoded);
                    return Json(nullptr);
                }));
}

} // namespace shell::detail
