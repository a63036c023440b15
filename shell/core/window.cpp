/*
 * Creates the main window and passes later requests for it to the App's backend.
 * create_main_window gathers folders, scripts and callbacks into a WindowSpec; the Window it
 * returns is just the App and a label, and the backend looks the window up by that label on each
 * call. Operations and queries go through run_on_main and return its result, except a close, which
 * is posted. Event hooks live in the App's window_hooks under the label, guarded by
 * window_hooks_lock.
 */
#include "app_impl.h"
#include "command_groups/command_groups.h"
#include "events.h"
#include "plugins/plugin_commands.h"

#include <shell/files.h>
#include <shell/window.h>

namespace shell {

// Both folders are resolved and the data folder is created before the backend is asked for a
// window, so a failure there leaves no window behind.
std::expected<Window, std::string> create_main_window(App& app, MainWindowOptions options) {
    auto data = app_local_data_dir(app);
    if (!data) return std::unexpected(data.error());
    auto cache = app.backend->folder(detail::FolderKind::cache);
    if (!cache) return std::unexpected(cache.error());
    if (auto made = create_private_folders(*data); !made) return std::unexpected(made.error());

    detail::WindowSpec spec;
    spec.data_dir = *data;
    spec.cache_dir = *cache / app.context.config.identifier;
    if (app.context.config.global_page_api && app.context.page_scripts) {
        if (app.plugin_commands.contains("os"))
            spec.page_scripts.push_back(detail::os_facts_script());
        for (const auto& s : *app.context.page_scripts)
            spec.page_scripts.emplace_back(s.text);
    }
    auto self = app.shared_from_this();
    // Copied out first because options is moved into the spec further down, while the callbacks
    // and the returned Window still need the label.
    std::string label = options.label;
    // The callbacks hold the App weakly: the App holds the backend that receives them, so a strong
    // reference could form a cycle and keep both alive. Once the App is gone they do nothing.
    spec.on_page_call = [weak = std::weak_ptr<App>(self)](detail::PageCall call) {
        if (auto a = weak.lock()) detail::handle_page_call(*a, std::move(call));
    };
    spec.on_event = [weak = std::weak_ptr<App>(self), label](const WindowEvent& event) {
        auto a = weak.lock();
        if (!a) return;
        std::vector<WindowEventHook> hooks;
        {
            // The hooks are copied under the lock and run after it is released, so a hook may
            // itself call on_window_event, which takes the same lock. A hook added that way first
            // runs for the next event.
            std::lock_guard lock(a->window_hooks_lock);
            auto [first, last] = a->window_hooks.equal_range(label);
            for (auto it = first; it != last; ++it)
                hooks.push_back(it->second);
        }
        for (auto& hook : hooks)
            hook(event);
        // Done after the hooks have run, so they still hear of the destruction. Erasing them keeps
        // a later window with the same label from inheriting them.
        if (event.kind == WindowEventKind::destroyed) {
            {
                std::lock_guard lock(a->window_hooks_lock);
                a->window_hooks.erase(label);
            }
            detail::forget_page_state(*a, label);
        }
    };
    // A new document in the same window drops the old page's state, but the window's event hooks
    // stay.
    spec.on_document_start = [weak = std::weak_ptr<App>(self), label] {
        if (auto a = weak.lock()) detail::forget_page_state(*a, label);
    };
    // The callback is left unset when no hook was given. Its copy of the hook does not depend on
    // options, and an App that is gone answers with the default.
    if (options.permission_hook)
        spec.on_permission = [weak = std::weak_ptr<App>(self), label,
                              hook = options.permission_hook](PermissionKind kind) {
            auto a = weak.lock();
            return a ? hook(Window{a, label}, kind) : PermissionResponse::default_;
        };
    spec.on_log = [weak = std::weak_ptr<App>(self)](std::string_view line) {
        if (auto a = weak.lock()) detail::report_line(*a, line);
    };
    spec.product_name = app.context.config.product_name.value_or(options.title);
    spec.on_download_saved = [weak = std::weak_ptr<App>(self)](const std::filesystem::path& file) {
        if (auto a = weak.lock())
            (void)a->backend->show_notification(
                detail::client_notification(*a, "Download complete", path_text(file.filename())));
    };
    // Moved last, since the label, the permission hook and the title are read from options above.
    spec.options = std::move(options);
    if (auto r = app.backend->create_window(std::move(spec)); !r) return std::unexpected(r.error());
    return Window{self, label};
}

// The answer holds for the moment of the lookup only; the window may close before the returned
// handle is used.
std::optional<Window> find_main_window(App& app, std::string_view label) {
    bool found = detail::run_on_main(app, [&] { return app.backend->has_window(label); });
    if (!found) return std::nullopt;
    return Window{app.shared_from_this(), std::string(label)};
}

std::expected<void, std::string> main_window_op(const Window& w, WindowOp op) {
    auto& app = *w.app;
    if (op == WindowOp::close) {
        // A close is always posted, never run inside the caller.
        auto app_ref = w.app;
        // The task can run after this call has returned, so it owns copies of the App pointer and
        // the label instead of referring to w.
        auto label = w.label;
        // Success means the close was queued, not that the window has closed; the backend's own
        // result is dropped.
        if (!app.backend->post(
                [app_ref, label] { (void)app_ref->backend->window_op(label, WindowOp::close); }))
            return std::unexpected(std::string("the event loop is not running"));
        return {};
    }
    return detail::run_on_main(app, [&] { return app.backend->window_op(w.label, op); });
}

std::expected<bool, std::string> main_window_query(const Window& w, WindowQuery q) {
    auto& app = *w.app;
    return detail::run_on_main(app, [&] { return app.backend->window_query(w.label, q); });
}

std::expected<void, std::string> main_window_set_badge(const Window& w,
                                                       std::optional<std::int64_t> count) {
    auto& app = *w.app;
#ifdef _WIN32
    std::string desktop = app.context.package.name + ".desktop";
#else
    // A Linux desktop knows the program by its installed entry, named by the identifier.
    std::string desktop = app.context.config.identifier + ".desktop";
#endif
    return detail::run_on_main(app,
                               [&] { return app.backend->set_badge(w.label, count, desktop); });
}

std::expected<void, std::string> main_window_navigate(const Window& w, const Url& url) {
    auto& app = *w.app;
    return detail::run_on_main(app, [&] { return app.backend->navigate(w.label, url.href); });
}

std::expected<std::string, std::string> current_webview_url(const Window& w) {
    auto& app = *w.app;
    return detail::run_on_main(app, [&] { return app.backend->current_url(w.label); });
}

// The event is const but the flag is reached through a pointer, so the write gets back to whoever
// sent the event. Events that carry no flag are left alone.
void prevent_window_close(const WindowEvent& event) {
    if (event.close_prevented) *event.close_prevented = true;
}

// The label is not looked up, so a hook may be registered before its window exists. It stays until
// that window's destroyed event.
std::expected<void, std::string> on_window_event(const Window& w, WindowEventHook hook) {
    std::lock_guard lock(w.app->window_hooks_lock);
    w.app->window_hooks.emplace(w.label, std::move(hook));
    return {};
}

} // namespace shell
