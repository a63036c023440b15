#pragma once
// The main window: a top-level window whose client area the web view fills.
#include "backend.h"
#include "handle.h"
#include "webview_host.h"

#include <memory>
#include <windows.h>

namespace shell::win32 {

class MainWindow {
  public:
    // Creates the window (shown when the spec says visible); the web view comes later through
    // attach(). Main thread.
    static std::expected<std::unique_ptr<MainWindow>, std::string> create(detail::WindowSpec spec);
    ~MainWindow();

    void attach(std::unique_ptr<WebViewHost> host);
    HWND hwnd() const { return hwnd_.get(); }
    bool alive() const { return static_cast<bool>(hwnd_); }
    const detail::WindowSpec& spec() const { return spec_; }
    WebViewHost* webview() const { return host_.get(); }

    void op(WindowOp op);
    bool query(WindowQuery query) const;

  private:
    explicit MainWindow(detail::WindowSpec spec) : spec_(std::move(spec)) {}
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void emit(WindowEventKind kind, bool focused = false);

    detail::WindowSpec spec_;
    WindowHandle hwnd_;
    std::unique_ptr<WebViewHost> host_;
    SIZE min_client_{};
    int focus_reported_ = -1; // last focus state sent, -1 before the first
};

} // namespace shell::win32
