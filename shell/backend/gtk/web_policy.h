#pragma once
// The navigation and permission policies of the main web view, fed from WebKit's signals.
#include "main_window.h"

namespace shell::gtk {

void connect_web_policies(MainWindow& w);
// Loads the window's address once the navigation filter is in place (a moment later).
void load_first_page(MainWindow& w);
// The first page was asked for, so the filter is in place: the view may load other pages.
bool first_page_requested(const MainWindow& w);

} // namespace shell::gtk
