// Opener plugin: addresses and folders handed to the system's default handler.
#include "acl/gate.h"
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

#include <filesystem>
#include <shell/permissions.h>
#include <vector>

namespace shell::detail {
namespace {

// The permission set's opener scope decides; without a set nothing is allowed.
std::expected<void, std::string> url_allowed(const App& app, std::string_view url,
                                             const std::optional<std::string>& with) {
    static const PagePermissionSet none;
    const auto& set = app.context.permissions;
    return acl::opener_scope_allows(set ? *set : none, url, with);
}

void open_url(CommandRequest req) {
    auto url = arg_text(req, "url");
    if (!url) return respond_error(req, url.error());
    auto with = arg_optional_text(req, "with");
    if (!with) return respond_error(req, with.error());
    if (auto allowed = url_allowed(*req.app, *url, *with); !allowed)
        return respond_error(req, allowed.error());
    respond_done(req, open_with_system_handler(*req.app, *url));
}

// Shows the items selected in the file manager; every path is checked before any is shown.
void reveal_item_in_dir(CommandRequest req) {
    auto paths = arg_json(req, "paths");
    if (!paths) return respond_error(req, paths.error());
    if (!paths->is_array())
        return respond_error(req, invalid_type_text(req, "paths", *paths, "a sequence"));
    std::vector<std::filesystem::path> items;
    for (const auto& p : *paths) {
        if (!p.is_string())
            return respond_error(req, invalid_type_text(req, "paths", p, "a string"));
        const auto& text = p.get_ref<const std::string&>();
        std::filesystem::path item(std::u8string(text.begin(), text.end()));
        if (!item.is_absolute()) return respond_error(req, "path must be absolute: " + text);
        item = item.lexically_normal();
        if (!item.has_filename() && item.has_relative_path()) item = item.parent_path(); // "a/b/"
        std::error_code ec;
        if (!std::filesystem::exists(item, ec))
            return respond_error(req, "no such file or folder: " + text);
        items.push_back(std::move(item));
    }
    req.app->backend->reveal_items(
        std::move(items), [req](std::expected<void, std::string> r) { respond_done(req, r); });
}

} // namespace

void register_opener_commands(App& app) {
    add_plugin_command(app, "opener", "open_url", open_url);
    add_plugin_command(app, "opener", "reveal_item_in_dir", reveal_item_in_dir);
}

} // namespace shell::detail
