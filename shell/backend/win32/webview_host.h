#pragma once
// The seam where the WebView2 embedding plugs into the main window. The window owns one host;
// the host owns the web view, fills the window's client area and carries the page transport.
#include "backend.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

namespace shell::win32 {

class WebViewHost {
  public:
    virtual ~WebViewHost() = default;
    // Loads the address; the navigation hook has already let it through.
    virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
    // The top-level document's address.
    virtual std::string current_url() const = 0;
    // A message for window.__MIREL_INTERNALS__.receive in the top frame.
    virtual void post_to_page(const std::string& message) = 0;
    // The window's client area changed (physical pixels).
    virtual void fit(const RECT& client) = 0;
    virtual void focus() = 0;
};

// Creates the web view inside `window` from the spec (address, page scripts, data and cache
// folders, browser arguments, hooks). Runs on the main thread.
using WebViewFactory = std::function<std::expected<std::unique_ptr<WebViewHost>, std::string>(
    HWND window, const detail::WindowSpec& spec)>;

} // namespace shell::win32
