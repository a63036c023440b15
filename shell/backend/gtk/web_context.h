#pragma once
// The web context of the main web view: persistent data and cache folders, cookies on disk.
#include "backend.h"
#include "gobject_ptr.h"

#include <webkit2/webkit2.h>

namespace shell::gtk {

std::expected<g_object_ptr<WebKitWebContext>, std::string>
make_web_context(const detail::WindowSpec& spec);

} // namespace shell::gtk
