#pragma once
// Whether an address lies on the window's own origin (the one it was opened at), exactly: the
// scheme, host and port of that address.
#include "main_window.h"

#include <shell/url.h>
#include <string_view>

namespace shell::gtk {

inline bool is_own_origin(const MainWindow& w, const Url& url) {
    return same_origin(url, w.spec.options.url);
}

inline bool on_own_origin(const MainWindow& w, std::string_view address) {
    auto url = parse_url(address);
    return url && is_own_origin(w, *url);
}

} // namespace shell::gtk
