// "plugin:image|...": RGBA pictures held for the page, made from pixels or PNG data.
#include "command_groups/group_state.h"

#include <shell/files.h>
#include <shell/image.h>

namespace shell::detail {
namespace {

// The tag under which images enter the page's resource table. Storing and looking up must use the
// same one, as the lookup passes it along with the id.
constexpr const char* kind = "image";

// Shared ending of the three creating commands. A failed image is answered as an error and takes
// no id; a good one moves into the table of the calling web view, and the page gets the bare id
// number as its answer.
void answer_new(const CommandRequest& req, std::expected<WindowIcon, std::string> image) {
    if (!image) return respond_error(req, image.error());
    auto rid = resource_add(*req.app, req.webview_label,
                            std::make_shared<WindowIcon>(std::move(*image)), kind);
    respond_json(req, std::to_string(rid));
}

void new_image(CommandRequest req) {
    // Arguments are read in a fixed order, and the first one that fails is the one reported.
    auto rgba = arg_bytes(req, "rgba");
    if (!rgba) return respond_error(req, rgba.error());
    auto width = arg_u32(req, "width");
    if (!width) return respond_error(req, width.error());
    auto height = arg_u32(req, "height");
    if (!height) return respond_error(req, height.error());
    auto expected = std::uint64_t{*width} * *height * 4;
    if (rgba->size() != expected)
        return respond_error(req, "invalid RGBA data: " + std::to_string(*width) + "x" +
                                      std::to_string(*height) + " needs " +
                                      std::to_string(expected) + " bytes, got " +
                                      std::to_string(rgba->size()));
    answer_new(req, WindowIcon{std::move(*rgba), *width, *height});
}

void from_bytes(CommandRequest req) {
    auto bytes = arg_bytes(req, "bytes");
    if (!bytes) return respond_error(req, bytes.error());
    answer_new(req, decode_png(*bytes));
}

void from_path(CommandRequest req) {
    auto path = arg_text(req, "path");
    if (!path) return respond_error(req, path.error());
    answer_new(req, image_from_path(*path));
}

// The commands on an image the page holds.
template <class F> PluginCommand on_image(F f) {
    // The held shared_ptr keeps the picture alive while f reads it, even if its table entry goes
    // away meanwhile. f returns the Json to answer.
    return [f](CommandRequest req) {
        auto image = held<WindowIcon>(req, kind);
        if (!image) return respond_error(req, image.error());
        respond_value(req, f(**image));
    };
}

} // namespace

std::expected<WindowIcon, std::string> image_from_path(const std::string& path) {
    // A page names the path: no device or FIFO (endless or blocking), no huge file.
    constexpr std::uint64_t max_image_file_bytes = 64ull << 20;
    auto data = read_regular_file(path, max_image_file_bytes);
    if (!data) {
        using Kind = ReadFileError::Kind;
        // A file that is missing and one that cannot be opened get the same text; other failures,
        // met after that, add the reason.
        if (data.error().kind == Kind::missing || data.error().kind == Kind::unopened)
            return std::unexpected("failed to open image file " + path);
        return std::unexpected("failed to read image file " + path + ": " + data.error().reason);
    }
    return decode_png(*data);
}

std::expected<std::optional<WindowIcon>, std::string>
icon_from_json(const CommandRequest& req, std::string_view key, const Json& icon) {
    // The JSON type alone picks the source: a string is a path, an array is PNG bytes, and what is
    // left must be an image id. An object or boolean therefore fails in json_rid with a message
    // that expects u32.
    if (icon.is_null()) return std::nullopt;
    if (icon.is_string()) return image_from_path(icon.get<std::string>());
    if (icon.is_array()) {
        auto data = json_bytes(req, key, icon);
        if (!data) return std::unexpected(data.error());
        return decode_png(*data);
    }
    auto rid = json_rid(req, key, icon);
    if (!rid) return std::unexpected(rid.error());
    auto image = resource_get<WindowIcon>(*req.app, req.webview_label, *rid, kind);
    if (!image) return std::unexpected(resource_invalid_text(*rid));
    // Copies the picture out of the table, so a menu item keeps its icon after the page releases
    // the image.
    return *image;
}

void register_image_group(App& app) {
    add_plugin_command(app, "image", "new", new_image);
    add_plugin_command(app, "image", "from_bytes", from_bytes);
    add_plugin_command(app, "image", "from_path", from_path);
    // Answers the stored pixels as Json, with no PNG encoding.
    add_plugin_command(app, "image", "rgba",
                       on_image([](const WindowIcon& image) { return Json(image.pixels); }));
    add_plugin_command(app, "image", "size", on_image([](const WindowIcon& image) {
                           return Json{{"width", image.width}, {"height", image.height}};
                       }));
}

} // namespace shell::detail
