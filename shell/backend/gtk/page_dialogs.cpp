#include "page_dialogs.h"

#include "error_page.h"
#include "own_origin.h"
#include "user_activation.h"

namespace shell::gtk {
namespace {

// Whether only the chat origin's own loads can be asking: a chat document is shown, or no page
// is (nothing committed yet, or the client's waiting page, which loads nothing), so the load is
// the top frame's.
bool only_own_loads(const MainWindow& w) {
    const auto& current = w.documents->current_url();
    return current.empty() || is_error_page(w, current) || on_own_origin(w, current);
}

// WebKit's sign-in dialog shows the server's own realm text over the window, so only the chat
// origin gets it, and only while nothing but the chat origin's documents can be loading. A
// challenge of any other site (an outside frame's, a proxy's) is answered without credentials
// and without a dialog, as when the user cancels one: the load goes on with the server's 401.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    const auto& w = *static_cast<MainWindow*>(data);
    bool own = false;
    if (!webkit_authentication_request_is_for_proxy(request)) {
        WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
        g_string challenger(origin ? webkit_security_origin_to_string(origin) : nullptr);
        if (origin) webkit_security_origin_unref(origin);
        own = challenger && on_own_origin(w, challenger.get()) && only_own_loads(w);
    }
    if (own) return FALSE; // WebKit's own dialog
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

// window.print() from any frame: the print dialog only right after the user's own input.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    return use_user_activation(*static_cast<MainWindow*>(data)) ? FALSE : TRUE;
}

} // namespace

void connect_page_dialogs(MainWindow& w) {
    w.signals.push_back(connect(w.view, "authenticate", &on_authenticate, &w));
    w.signals.push_back(connect(w.view, "print", &on_print, &w));
}

} // namespace shell::gtk
