#pragma once
// The shell's built-in command groups (window, webview, path, image, menu, tray, resources)
// and what they share: argument readers and the page's resources.
#include "app_impl.h"
#include "resources.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

struct GroupState; // groups/state.h

// Registers every group's commands; once, while the application is built.
void register_command_groups(App& app);
// Releases what the page of a web view held: its listeners and its resources.
void forget_page_state(App& app, std::string_view webview_label);

// Registers "plugin:<group>|<command>"; the handler sees the bare command name in req.name, as
// the argument errors name it.
void register_group_command(App& app, const std::string& group, const std::string& command,
                            PluginCommand handler);

void register_window_group(App& app);
void register_webview_group(App& app);
void register_path_group(App& app);
void register_image_group(App& app);
void register_menu_group(App& app);
void register_tray_group(App& app);

// Argument readers with the shell's "invalid args ..." texts.
std::string invalid_args_text(const CommandRequest& req, std::string_view key,
                              const std::string& detail);
std::expected<std::string, std::string> arg_text(const CommandRequest& req, std::string_view key);
// Absent or null gives none.
std::expected<std::optional<std::string>, std::string> arg_optional_text(const CommandRequest& req,
                                                                         std::string_view key);
std::expected<std::uint32_t, std::string> arg_u32(const CommandRequest& req, std::string_view key);
std::expected<ResourceId, std::string> arg_rid(const CommandRequest& req, std::string_view key);
// A JSON array of numbers 0..255.
std::expected<Bytes, std::string> arg_bytes(const CommandRequest& req, std::string_view key);
std::expected<Bytes, std::string> json_bytes(const CommandRequest& req, std::string_view key,
                                             const Json& value);
std::expected<ResourceId, std::string> json_rid(const CommandRequest& req, std::string_view key,
                                                const Json& value);

ResourceTable& resources(App& app);
std::string invalid_rid_text(ResourceId rid);

// Answers a value or an error.
void respond_value(const CommandRequest& req, const std::expected<Json, std::string>& value);

} // namespace shell::detail
