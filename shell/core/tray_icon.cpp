#include "app_impl.h"

#include <shell/tray.h>

namespace shell {

std::expected<TrayMenuItem, std::string> new_tray_menu_item(std::string id, std::string text,
                                                            bool enabled) {
    return TrayMenuItem{std::move(id), std::move(text), enabled};
}

TrayBuilder new_tray_builder(std::string id) {
    TrayBuilder b;
    b.id = std::move(id);
    return b;
}

void set_tray_tooltip(TrayBuilder& b, std::string tooltip) {
    b.tooltip = std::move(tooltip);
}
void set_tray_menu_handler(TrayBuilder& b, TrayMenuHook hook) {
    b.on_menu = std::move(hook);
}
void set_tray_icon_handler(TrayBuilder& b, TrayIconHook hook) {
    b.on_icon = std::move(hook);
}

std::expected<void, std::string> build_tray_icon(App& app, TrayBuilder builder) {
    detail::TraySpec spec;
    auto weak = std::weak_ptr<App>(app.shared_from_this());
    if (builder.on_menu)
        spec.on_menu = [weak, hook = builder.on_menu](const std::string& id) {
            if (auto a = weak.lock()) hook(a, id);
        };
    if (builder.on_icon)
        spec.on_icon = [weak, hook = builder.on_icon](const TrayIconEvent& e) {
            if (auto a = weak.lock()) hook(a, e);
        };
    spec.tray = std::move(builder);
    return detail::run_on_main(app, [&] { return app.backend->create_tray(std::move(spec)); });
}

bool tray_exists(App& app, std::string_view id) {
    return detail::run_on_main(app, [&] { return app.backend->has_tray(id); });
}

std::expected<void, std::string> update_tray_tooltip(App& app, std::string_view id,
                                                     std::string tooltip) {
    return detail::run_on_main(
        app, [&] { return app.backend->set_tray_tooltip(id, std::move(tooltip)); });
}

} // namespace shell
