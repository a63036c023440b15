#pragma once
// The main window: a GtkWindow whose whole client area is one WebKitWebView.
#include "backend.h"
#include "error_page.h"
#include "gobject_ptr.h"
#include "page/page_documents.h"
#include "recovery.h"
#include "user_activation.h"

#include <functional>
#include <memory>
#include <optional>
#include <shell/url.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace shell::gtk {

struct MainWindow {
    detail::WindowSpec spec;
    GtkWidget* window = nullptr; // one reference of ours, so the pointer outlives a destroy
    WebKitWebView* view = nullptr;
    g_object_ptr<WebKitWebContext> context;
    g_object_ptr<WebKitUserContentManager> content;
    std::vector<signal_connection> signals;
    // The committed top-frame document and its token (page_transport.cpp); shared with replies
    // that may outlive the window.
    std::shared_ptr<detail::PageDocuments> documents = std::make_shared<detail::PageDocuments>();
    // The window's own page for an origin it cannot reach (error_page.h); its scheme handler
    // may outlive the window.
    std::shared_ptr<ErrorPage> error_page = std::make_shared<ErrorPage>();
    PageRecovery recovery; // recovery.h
    // Where the main frame's pending load was redirected, to an address the filter stops.
    std::optional<std::string> blocked_redirect;
    std::function<void()> on_gone; // the backend drops the record (posted, never inside GTK)
    bool destroyed = false;
    int width = 0, height = 0, x = 0, y = 0;
    // A maximise (true) or unmaximise (false) the window manager has not reported back yet.
    std::optional<bool> maximise_requested;
    UserActivation activation; // the user's last input, for what only a user may start

    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    void emit(WindowEventKind kind, bool focused = false) const;
};

std::expected<std::unique_ptr<MainWindow>, std::string>
open_main_window(detail::WindowSpec spec, std::function<void()> on_gone);
std::expected<void, std::string> apply_window_op(MainWindow& w, WindowOp op);
// Focus, visibility and the minimised state as GTK holds them once its own handlers have run;
// maximised is the state asked for while the window manager has not reported it back.
bool answer_window_query(const MainWindow& w, WindowQuery query);
bool has_window_state(const MainWindow& w, GdkWindowState state);

} // namespace shell::gtk
