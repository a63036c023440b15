#pragma once
// The shell's built-in command groups (window, webview, path, image, menu, tray) and what they
// share. Their objects live in the page's resource table; argument readers are the plugins'.
#include "app_impl.h"
#include "page/page_resources.h"
#include "plugins/plugin_args.h"

#include <expected>
#include <string>
#include <string_view>

namespace shell::detail {

struct GroupState; // command_groups/group_state.h

// Registers every group's commands; once, while the application is built.
void register_command_groups(App& app);
// Releases what the page of a web view held: its listeners and its resources.
void forget_page_state(App& app, std::string_view webview_label);

void register_window_group(App& app);
void register_webview_group(App& app);
void register_path_group(App& app);
void register_image_group(App& app);
void register_menu_group(App& app);
void register_tray_group(App& app);

std::expected<std::uint32_t, std::string> arg_u32(const CommandRequest& req, std::string_view key);
// A JSON array of numbers 0..255.
std::expected<Bytes, std::string> arg_bytes(const CommandRequest& req, std::string_view key);
std::expected<Bytes, std::string> json_bytes(const CommandRequest& req, std::string_view key,
                                             const Json& value);
// A resource id inside an argument (a {rid, kind} reference, an icon).
std::expected<ResourceId, std::string> json_rid(const CommandRequest& req, std::string_view key,
                                                const Json& value);

// The object of that kind under the payload's rid, when the calling page holds it.
template <class T>
std::expected<std::shared_ptr<T>, std::string> held(const CommandRequest& req,
                                                    std::string_view kind) {
    auto rid = arg_rid(req);
    if (!rid) return std::unexpected(rid.error());
    auto object = resource_get<T>(*req.app, req.webview_label, *rid, kind);
    if (!object) return std::unexpected(resource_invalid_text(*rid));
    return object;
}

// Answers a value or an error.
void respond_result(const CommandRequest& req, const std::expected<Json, std::string>& result);

} // namespace shell::detail
