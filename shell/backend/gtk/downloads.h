#pragma once
// Downloads of the main web view, decided here rather than by WebKit's defaults (which save
// whatever any frame asks for, under its name, wherever user-dirs.dirs points or in $HOME, and
// delete the file already there when the name is taken).
//
// A download proceeds when the request names a document of the window's own origin as its
// referrer (WebKit sets it from the document that asked; no page can claim another's), or
// right after the user's click or key press in the window; any other is cancelled before its
// request goes out. A frame's response that would become a download is ignored. The file is
// written under a hidden temporary name in the download folder and moved to a free name
// ("name (1).ext", ...) when complete, never over a file; a failed or cancelled download leaves
// nothing behind, and a saved one is never executable.
#include "main_window.h"

namespace shell::gtk {

void connect_downloads(MainWindow& w);
// A frame's response (not the top frame's): TRUE when it was ignored because it would be saved.
gboolean decide_frame_response(WebKitResponsePolicyDecision* decision);

} // namespace shell::gtk
