#pragma once
// Page-made menus and tray icons, shared by the menu and tray groups.
#include "command_groups/command_groups.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <shell/context.h>
#include <string>
#include <vector>

namespace shell::detail {

// A menu, submenu or item as a page built it.
struct MenuNode {
    std::string kind; // "Menu" "MenuItem" "Submenu" "Check" "Predefined"
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> accelerator;
    std::optional<WindowIcon> icon;
    std::optional<std::int64_t> handler; // the page channel told of activations
    std::vector<std::shared_ptr<MenuNode>> items;
    ResourceId rid = 0; // the id the page last got for it
};

struct PageTray; // command_groups/tray_group.cpp

struct GroupState {
    std::uint64_t last_menu_id = 0;
    std::uint64_t last_tray = 0;
    std::vector<std::weak_ptr<PageTray>> trays;
};

bool menu_contains(const MenuNode& menu, const MenuNode& node);
MenuNode* find_menu_item(MenuNode& menu, std::string_view id);
// The page's reference {rid, kind, id} to node, reusing its id while the page holds it.
Json menu_item_ref(App& app, const std::string& webview, const std::shared_ptr<MenuNode>& node);
// A {rid, kind} reference to a menu node the page holds.
std::expected<std::shared_ptr<MenuNode>, std::string>
menu_from_ref(const CommandRequest& req, std::string_view key, const Json& ref);
// Shows a changed menu on the page trays that carry it.
void refresh_trays_showing(App& app, const MenuNode& node);
// Delivers payload to a page channel.
void send_to_channel(App& app, const std::string& webview, std::int64_t channel,
                     const Json& payload);
// An icon argument: an image id the page holds, raw PNG bytes or a PNG file path; null clears.
std::expected<std::optional<WindowIcon>, std::string>
icon_from_json(const CommandRequest& req, std::string_view key, const Json& icon);
std::expected<WindowIcon, std::string> image_from_path(const std::string& path);

} // namespace shell::detail
