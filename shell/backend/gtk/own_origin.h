#pragma once
// Whether an address lies on the window's own origin (the one it was opened at), exactly.
#include "main_window.h"

#include <shell/url.h>
#include <string_view>

namespace shell::gtk {

inline bool on_own_origin(const MainWindow& w, std::string_view address) {
    auto url = parse_url(address);
    return url && same_origin(*url, w.spec.options.url);
}

} // namespace shell::gtk
