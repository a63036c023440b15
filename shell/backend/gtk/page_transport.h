#pragma once
// The page API transport. The native end lives in an isolated script world of the top frame
// (a script message handler is reachable from every frame and origin, and tells nothing about
// the sender); the main-world page API talks to it through DOM events carrying JSON text.
#include "main_window.h"

#include <string_view>

namespace shell::gtk {

// The user content manager with the transport glue, the shell's page scripts and the client's
// initialisation script, all at document start in the top frame of every document. Calls go to
// w.spec.on_page_call with the address recorded for their document; each new document first
// becomes w.documents' current one and reaches w.spec.on_document_start.
g_object_ptr<WebKitUserContentManager> make_page_content(MainWindow& w);

// Hands one message ({"kind":...}) to the main world's receive() of the current document; the
// top frame only.
void deliver_to_page(MainWindow& w, std::string_view message);
// Deliveries whose script the page has not finished running yet (main thread).
int pending_page_deliveries();

} // namespace shell::gtk
