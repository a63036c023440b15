// "plugin:tray|...": tray icons a page makes, beside the client's own. A page reaches only the
// icons it made; each is removed from the system tray when the page lets it go.
#include "command_groups/group_state.h"

#include <algorithm>

namespace shell::detail {

struct PageTray {
    std::weak_ptr<App> app;
    std::string webview;
    std::string id;        // as the page names it
    std::string native_id; // the backend's, never one the client uses
    ResourceId rid = 0;
    std::optional<std::int64_t> handler;
    std::shared_ptr<MenuNode> menu;
    std::optional<WindowIcon> icon;
    std::string tooltip;
    std::optional<std::string> title;
    std::optional<std::string> temp_dir;
    bool visible = true;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    bool shown = false; // the backend has it

    PageTray() = default;
    PageTray(const PageTray&) = delete;
    PageTray& operator=(const PageTray&) = delete;
    ~PageTray() { hide(); }

    void hide() {
        auto a = app.lock();
        if (shown && a) (void)a->backend->remove_tray(native_id);
        shown = false;
    }
    std::expected<void, std::string> show(const std::shared_ptr<PageTray>& self);
    // Shows the current state (menu, icon) again.
    std::expected<void, std::string> rebuild(const std::shared_ptr<PageTray>& self) {
        hide();
        return visible ? show(self) : std::expected<void, std::string>{};
    }
};

namespace {

constexpr const char* kind = "tray";

// The backend's menus are flat: submenus open out in place; predefined items have no action.
void flatten(const MenuNode& menu, std::vector<TrayMenuItem>& out) {
    for (const auto& child : menu.items) {
        if (child->kind == "Submenu")
            flatten(*child, out);
        else if (child->kind == "MenuItem" || child->kind == "Check")
            out.push_back({child->id, child->text, child->enabled});
    }
}

const char* event_type(TrayIconEvent::Kind k) {
    switch (k) {
    case TrayIconEvent::Kind::click:
        return "Click";
    case TrayIconEvent::Kind::double_click:
        return "DoubleClick";
    case TrayIconEvent::Kind::enter:
        return "Enter";
    case TrayIconEvent::Kind::move:
        return "Move";
    case TrayIconEvent::Kind::leave:
        return "Leave";
    }
    return "Click";
}

Json icon_event(const PageTray& tray, const TrayIconEvent& e) {
    Json position = {{"x", e.x}, {"y", e.y}};
    Json out = {{"type", event_type(e.kind)},
                {"id", tray.id},
                {"position", position},
                {"rect", {{"position", position}, {"size", {{"width", 0}, {"height", 0}}}}}};
    if (e.kind == TrayIconEvent::Kind::click || e.kind == TrayIconEvent::Kind::double_click) {
        const char* buttons[] = {"Left", "Right", "Middle"};
        out["button"] = buttons[static_cast<int>(e.button)];
        if (e.kind == TrayIconEvent::Kind::click)
            out["buttonState"] = e.state == TrayIconEvent::State::up ? "Up" : "Down";
    }
    return out;
}

void menu_activated(PageTray& tray, const std::string& item_id) {
    auto app = tray.app.lock();
    if (!app || !tray.menu) return;
    auto* item = find_menu_item(*tray.menu, item_id);
    if (!item) return;
    if (item->kind == "Check") item->checked = !item->checked; // as a native check item does
    if (item->handler) send_to_channel(*app, tray.webview, *item->handler, Json(item_id));
}

std::vector<std::shared_ptr<PageTray>> page_trays(App& app, std::string_view webview) {
    std::vector<std::shared_ptr<PageTray>> out;
    auto& trays = app.groups->trays;
    std::erase_if(trays, [](const auto& t) { return t.expired(); });
    for (const auto& weak : trays)
        if (auto t = weak.lock(); t && t->webview == webview) out.push_back(t);
    return out;
}

std::shared_ptr<PageTray> page_tray(App& app, std::string_view webview, std::string_view id) {
    for (auto& t : page_trays(app, webview))
        if (t->id == id) return t;
    return nullptr;
}

std::expected<void, std::string> apply_menu(const CommandRequest& req, PageTray& tray,
                                            const Json& ref) {
    if (ref.is_null()) {
        tray.menu = nullptr;
        return {};
    }
    auto menu = menu_from_ref(req, "menu", ref);
    if (!menu) return std::unexpected(menu.error());
    tray.menu = *menu;
    return {};
}

std::expected<void, std::string> apply_options(const CommandRequest& req, PageTray& tray,
                                               const Json& opts) {
    if (auto icon = opts.find("icon"); icon != opts.end()) {
        auto decoded = icon_from_json(req, "options", *icon);
        if (!decoded) return std::unexpected(decoded.error());
        tray.icon = std::move(*decoded);
    }
    if (auto menu = opts.find("menu"); menu != opts.end())
        if (auto r = apply_menu(req, tray, *menu); !r) return r;
    if (auto t = opts.find("tooltip"); t != opts.end() && t->is_string()) tray.tooltip = *t;
    if (auto t = opts.find("title"); t != opts.end() && t->is_string()) tray.title = *t;
    if (auto t = opts.find("tempDirPath"); t != opts.end() && t->is_string()) tray.temp_dir = *t;
    if (auto b = opts.find("iconAsTemplate"); b != opts.end() && b->is_boolean())
        tray.icon_as_template = *b;
    for (const char* key : {"menuOnLeftClick", "showMenuOnLeftClick"})
        if (auto b = opts.find(key); b != opts.end() && b->is_boolean())
            tray.menu_on_left_click = *b;
    return {};
}

void new_tray(CommandRequest req) {
    auto options = arg_json(req, "options");
    Json opts = options && options->is_object() ? *options : Json::object();
    auto& app = *req.app;
    auto tray = std::make_shared<PageTray>();
    tray->app = app.shared_from_this();
    tray->webview = req.webview_label;
    auto n = ++app.groups->last_tray;
    tray->native_id = "page-tray-" + std::to_string(n);
    tray->id = "tray-" + std::to_string(n);
    if (auto id = opts.find("id"); id != opts.end() && id->is_string()) tray->id = *id;
    if (page_tray(app, req.webview_label, tray->id))
        return respond_error(req, "a tray icon with id " + tray->id + " already exists");
    if (auto h = arg_json(req, "handler"); h && h->is_number_integer())
        tray->handler = h->get<std::int64_t>();
    if (auto r = apply_options(req, *tray, opts); !r) return respond_error(req, r.error());
    if (auto r = tray->show(tray); !r) return respond_error(req, r.error());
    tray->rid = resource_add(app, req.webview_label, tray, kind);
    app.groups->trays.push_back(tray);
    respond_json(req, Json{{"rid", tray->rid}, {"id", tray->id}}.dump());
}

void get_by_id(CommandRequest req) {
    auto id = arg_text(req, "id");
    if (!id) return respond_error(req, id.error());
    auto tray = page_tray(*req.app, req.webview_label, *id);
    respond_json(req, tray ? std::to_string(tray->rid) : "null");
}

void remove_by_id(CommandRequest req) {
    auto id = arg_text(req, "id");
    if (!id) return respond_error(req, id.error());
    if (auto tray = page_tray(*req.app, req.webview_label, *id)) {
        tray->hide();
        resource_close(*req.app, req.webview_label, tray->rid);
    }
    respond_json(req, "null");
}

// A change to a tray the page holds; rebuild shows the result.
template <class F> PluginCommand on_tray(F f) {
    return [f](CommandRequest req) {
        auto tray = held<PageTray>(req, kind);
        if (!tray) return respond_error(req, tray.error());
        std::expected<bool, std::string> rebuild = f(req, **tray);
        if (!rebuild) return respond_error(req, rebuild.error());
        if (*rebuild)
            if (auto r = (*tray)->rebuild(*tray); !r) return respond_error(req, r.error());
        respond_json(req, "null");
    };
}

using Change = std::expected<bool, std::string>;

Change set_icon(const CommandRequest& req, PageTray& tray) {
    auto icon = arg_json(req, "icon");
    auto decoded = icon_from_json(req, "icon", icon ? *icon : Json(nullptr));
    if (!decoded) return std::unexpected(decoded.error());
    tray.icon = std::move(*decoded);
    return true;
}

Change set_template(const CommandRequest& req, PageTray& tray) {
    auto as_template = arg_bool(req, "asTemplate");
    if (!as_template) return std::unexpected(as_template.error());
    tray.icon_as_template = *as_template; // only macOS draws template icons
    return false;
}

} // namespace

std::expected<void, std::string> PageTray::show(const std::shared_ptr<PageTray>& self) {
    auto a = app.lock();
    if (!a) return {};
    TraySpec spec;
    spec.tray.id = native_id;
    spec.tray.tooltip = tooltip;
    spec.tray.icon = icon                   ? icon
                     : a->context.tray_icon ? a->context.tray_icon
                                            : a->context.default_window_icon;
    if (menu) flatten(*menu, spec.tray.menu);
    std::weak_ptr<PageTray> weak = self;
    spec.on_menu = [weak](const std::string& item_id) {
        if (auto t = weak.lock()) menu_activated(*t, item_id);
    };
    spec.on_icon = [weak](const TrayIconEvent& e) {
        auto t = weak.lock();
        auto a2 = t ? t->app.lock() : nullptr;
        if (a2 && t->handler) send_to_channel(*a2, t->webview, *t->handler, icon_event(*t, e));
    };
    if (auto r = a->backend->create_tray(std::move(spec)); !r) return r;
    shown = true;
    return {};
}

void refresh_trays_showing(App& app, const MenuNode& node) {
    auto& trays = app.groups->trays;
    std::erase_if(trays, [](const auto& t) { return t.expired(); });
    for (const auto& weak : std::vector(trays))
        if (auto t = weak.lock();
            t && t->shown && t->menu && (t->menu.get() == &node || menu_contains(*t->menu, node)))
            (void)t->rebuild(t);
}

void send_to_channel(App& app, const std::string& webview, std::int64_t channel,
                     const Json& payload) {
    Json message = {{"kind", "event"}, {"event", "channel"}, {"id", channel}, {"payload", payload}};
    app.backend->send_to_page(webview, message.dump());
}

void register_tray_group(App& app) {
    auto reg = [&](const char* name, PluginCommand f) {
        add_plugin_command(app, "tray", name, std::move(f));
    };
    reg("new", new_tray);
    reg("get_by_id", get_by_id);
    reg("remove_by_id", remove_by_id);
    reg("set_icon", on_tray(set_icon));
    reg("set_icon_as_template", on_tray(set_template));
    reg("set_icon_with_as_template", on_tray([](const CommandRequest& req, PageTray& tray) {
            auto changed = set_template(req, tray);
            return changed ? set_icon(req, tray) : changed;
        }));
    reg("set_menu", on_tray([](const CommandRequest& req, PageTray& tray) -> Change {
            auto ref = arg_json(req, "menu");
            if (auto r = apply_menu(req, tray, ref ? *ref : Json(nullptr)); !r)
                return std::unexpected(r.error());
            return true;
        }));
    reg("set_tooltip", on_tray([](const CommandRequest& req, PageTray& tray) -> Change {
            auto tooltip = arg_optional_text(req, "tooltip");
            if (!tooltip) return std::unexpected(tooltip.error());
            tray.tooltip = tooltip->value_or("");
            if (!tray.shown) return false;
            auto a = tray.app.lock();
            if (auto r = a->backend->set_tray_tooltip(tray.native_id, tray.tooltip); !r)
                return std::unexpected(r.error());
            return false;
        }));
    reg("set_title", on_tray([](const CommandRequest& req, PageTray& tray) -> Change {
            auto title = arg_optional_text(req, "title");
            if (!title) return std::unexpected(title.error());
            tray.title = *title; // kept: the Linux tray shows no title beside the icon
            return false;
        }));
    reg("set_visible", on_tray([](const CommandRequest& req, PageTray& tray) -> Change {
            auto visible = arg_bool(req, "visible");
            if (!visible) return std::unexpected(visible.error());
            tray.visible = *visible;
            if (!tray.visible) tray.hide();
            return tray.visible && !tray.shown;
        }));
    reg("set_temp_dir_path", on_tray([](const CommandRequest& req, PageTray& tray) -> Change {
            auto path = arg_optional_text(req, "path");
            if (!path) return std::unexpected(path.error());
            tray.temp_dir = *path;
            return false;
        }));
    reg("set_show_menu_on_left_click",
        on_tray([](const CommandRequest& req, PageTray& tray) -> Change {
            auto on_left = arg_bool(req, "onLeft");
            if (!on_left) return std::unexpected(on_left.error());
            tray.menu_on_left_click = *on_left;
            return false;
        }));
}

} // namespace shell::detail
