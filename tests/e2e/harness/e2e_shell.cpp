// Stand-in for the client's own main window and tray until setup creates them: the real
// client builder (plugins, command hook, startup log) with a window and tray made the way the
// client makes them, so the end-to-end tests drive the real backend.
#include "app_context.h"
#include "lib/run.h"
#include "lib/setup.h"
#include "lib/startup_log.h"

#include <shell/app.h>
#include <shell/tray.h>
#include <shell/url.h>
#include <shell/window.h>

namespace embedded {
// The bridge script's text is defined elsewhere; setup passes it to the window as its
// initialisation script.
extern const std::string_view bridge_js;
}

namespace {

bool is_chat_url(const shell::Url& url) {
    std::string host(korvel::APP_ORIGIN.substr(8));
    // A URL with a host is judged by that host alone, whatever its scheme; the scheme decides only
    // when there is no host.
    if (url.host) return *url.host == host;
    return url.scheme == "about" || url.scheme == "mirel";
}

bool on_navigation(const shell::AppHandle& app, const shell::Url& url) {
    // This test must come first: the chat's own pages are web addresses too and would otherwise be
    // opened outside the window.
    if (url.scheme == "mirel" || url.scheme == "data" || url.scheme == "about" || is_chat_url(url))
        return true;
    // Other web and mail links go to the system's handler, and the window stays where it is.
    // Remaining schemes, such as file, are refused without being opened.
    if (url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto")
        (void)shell::open_with_system_handler(*app, url.href);
    return false;
}

// Restores and focuses the window after showing it; without a window it does nothing.
void show_window(const shell::AppHandle& app) {
    if (auto w = shell::find_main_window(*app, "main")) {
        (void)shell::main_window_op(*w, shell::WindowOp::show);
        (void)shell::main_window_op(*w, shell::WindowOp::unminimise);
        (void)shell::main_window_op(*w, shell::WindowOp::set_focus);
    }
}

// A tray that cannot be built is only logged, so the tests can still run against the window.
void build_tray(const shell::AppHandle& app, korvel::StartupLog& log) {
    auto tray = shell::new_tray_builder("main");
    tray.menu = {
        {"version", "Version " + shell::semver_to_string(shell::package_version(*app)), false},
        {"show", "Show App", true},
        {"hide", "Hide App", true},
        {"quit", "Quit App", true}};
    shell::set_tray_tooltip(tray, std::string(korvel::PRODUCT_NAME));
    tray.icon = shell::app_context(*app).default_window_icon;
    shell::set_tray_menu_handler(tray, [](const shell::AppHandle& a, const std::string& id) {
        // The three ids differ, so at most one branch acts; the version entry matches none.
        if (id == "quit") shell::exit_app(*a, 0);
        if (id == "show") show_window(a);
        if (id == "hide")
            if (auto w = shell::find_main_window(*a, "main"))
                (void)shell::main_window_op(*w, shell::WindowOp::hide);
    });
    if (auto built = shell::build_tray_icon(*app, std::move(tray)); !built)
        korvel::log_line(log, "tray init failed: " + built.error());
}

std::expected<void, std::string> setup(const shell::AppHandle& app) {
    // The client's own setup runs first, and its error ends this one before a window is made.
    if (auto base = korvel::setup_app(app); !base) return base;
    auto log = shell::get_managed_state<korvel::StartupLog>(*app);
    // Stops a second window and tray from being made under the same label.
    if (shell::find_main_window(*app, "main")) return {}; // the client's setup made them

    shell::MainWindowOptions o;
    o.label = "main";
    auto url = shell::parse_url(korvel::APP_ORIGIN);
    if (!url) return std::unexpected(url.error());
    o.url = *url;
    o.title = std::string(korvel::PRODUCT_NAME);
    o.inner_size = {1280, 720};
    o.min_inner_size = {300, 300};
    o.decorations = true;
    o.visible = true;
    o.initialisation_script = std::string(embedded::bridge_js);
    // The hooks below hold the application weakly, because a strong handle inside a hook the
    // application keeps would stop it from ever being released.
    std::weak_ptr<shell::App> weak = app;
    o.navigation_hook = [weak](const shell::Url& target) {
        auto a = weak.lock();
        // Once the application is gone, every navigation is refused.
        return a && on_navigation(a, target);
    };
    o.permission_hook = [](const shell::Window&, shell::PermissionKind) {
        return shell::PermissionResponse::default_;
    };
    auto window = shell::create_main_window(*app, std::move(o));
    if (!window) return std::unexpected(window.error());
    // Close to the tray, as with minimiseToTray on.
    (void)shell::on_window_event(*window, [weak](const shell::WindowEvent& e) {
        if (e.kind != shell::WindowEventKind::close_requested) return;
        // The close is prevented before the application is looked up, so the window stays open
        // even when hiding it is not possible.
        shell::prevent_window_close(e);
        if (auto a = weak.lock())
            if (auto w = shell::find_main_window(*a, "main"))
                (void)shell::main_window_op(*w, shell::WindowOp::hide);
    });
    // Without the startup log no tray is made, since build_tray needs it to report a failure; the
    // window alone is still a success.
    if (log) {
        build_tray(app, *log);
        korvel::log_line(*log, "e2e shell: window and tray made");
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // The arguments are stored before the builder is configured, so they are in place for
    // everything that follows.
    shell::set_process_args(argc, argv);
    auto builder = korvel::configure_builder();
    // This replaces the hook in the builder, which is why setup calls setup_app itself.
    builder.setup_hook = setup;
    auto app = shell::build_app(std::move(builder), korvel::build_app_context({}));
    // A failed build exits with status 1; otherwise the event loop's result becomes the exit
    // status.
    if (!app) return 1;
    return shell::run_event_loop(*app);
}
