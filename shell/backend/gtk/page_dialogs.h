#pragma once
// The dialogs a page can raise over the window by WebKit's defaults: HTTP sign-in and printing.
#include "main_window.h"

namespace shell::gtk {

void connect_page_dialogs(MainWindow& w);

} // namespace shell::gtk
