// Registration of the command groups and their shared argument readers.
#include "command_groups/command_groups.h"

#include "command_groups/group_state.h"
#include "events.h"

#include <limits>

namespace shell::detail {

void register_command_groups(App& app) {
    // Must precede the groups' commands being run: the menu commands dereference app.groups
    // without a check. An existing state is kept, so its id counters go on and do not hand out
    // earlier ids again.
    if (!app.groups) app.groups = std::make_shared<GroupState>();
    register_window_group(app);
    register_webview_group(app);
    register_path_group(app);
    register_image_group(app);
    register_menu_group(app);
    register_tray_group(app);
}

void forget_page_state(App& app, std::string_view webview_label) {
    forget_page_listeners(app, webview_label);
    // The resource table may not exist, in which case there is nothing to release.
    if (app.resources) resource_forget_webview(app, webview_label);
}

std::expected<std::uint32_t, std::string> arg_u32(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    // Parsed non-negative integers are stored as unsigned, so this one test refuses negatives,
    // fractions such as 1.0 and non-numbers. It also guards the get that follows it: 4294967295
    // passes, 4294967296 is refused.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xffffffffu)
        return std::unexpected(invalid_type_text(req, key, *v, "u32"));
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

std::expected<ResourceId, std::string> json_rid(const CommandRequest& req, std::string_view key,
                                                const Json& value) {
    // The upper bound comes from ResourceId itself, so the cast below cannot cut the value.
    if (!value.is_number_unsigned() ||
        value.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max())
        return std::unexpected(invalid_type_text(req, key, value, "u32"));
    return static_cast<ResourceId>(value.get<std::uint64_t>());
}

std::expected<Bytes, std::string> json_bytes(const CommandRequest& req, std::string_view key,
                                             const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type_text(req, key, value, "a sequence"));
    Bytes out;
    out.reserve(value.size());
    for (const auto& b : value) {
        // The first bad element fails the whole array and no partial result is returned: [0, 255]
        // gives two bytes, [0, 256] gives an error. An empty array gives empty Bytes.
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return std::unexpected(invalid_args_text(
                req, key, "invalid value: " + describe_json_value(b) + ", expected u8"));
        out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return out;
}

std::expected<Bytes, std::string> arg_bytes(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    return json_bytes(req, key, *v);
}

void respond_result(const CommandRequest& req, const std::expected<Json, std::string>& result) {
    // The error check comes first because dereferencing a failed result is undefined.
    if (!result) return respond_error(req, result.error());
    respond_value(req, *result);
}

} // namespace shell::detail
