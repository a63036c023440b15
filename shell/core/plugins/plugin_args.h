#pragma once
// Argument reading and answering shared by the plugins' page commands. Error texts keep the
// shell's frame "invalid args `key` for command `name`: ...", named by the bare command.
#include "app_impl.h"
#include "page/page_resources.h"

#include <expected>
#include <optional>
#include <shell/command.h>
#include <string>
#include <string_view>

namespace shell::detail {

// Registers a handler that sees req.name as the bare command name, as its error texts show it.
void add_plugin_command(App& app, const std::string& plugin, const std::string& command,
                        PluginCommand handler);

std::string invalid_args_text(const CommandRequest& req, std::string_view key,
                              std::string_view detail);
// "invalid type: <value>, expected <expected>" in that frame.
std::string invalid_type_text(const CommandRequest& req, std::string_view key, const Json& value,
                              std::string_view expected);

std::expected<std::string, std::string> arg_text(const CommandRequest& req, std::string_view key);
// Absent or null: none.
std::expected<std::optional<std::string>, std::string> arg_optional_text(const CommandRequest& req,
                                                                         std::string_view key);
std::expected<ResourceId, std::string> arg_rid(const CommandRequest& req);

void respond_value(const CommandRequest& req, const Json& value);
// Null on success, the error text otherwise.
void respond_done(const CommandRequest& req, const std::expected<void, std::string>& result);

} // namespace shell::detail
