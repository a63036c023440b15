#pragma once
// The window's own page for an origin it cannot reach, shown in the top frame instead of
// WebKit's one line of error text. It is a static document of a scheme of the shell's own,
// served only at the one address the window is loading it at: the page scripts skip the scheme
// (no page API, no bridge), its content policy allows no script, and the scheme is
// display-isolated, so no page of the web can load it in a frame.
#include <gio/gio.h>
#include <memory>
#include <string>
#include <string_view>

namespace shell::gtk {

struct MainWindow;

// The user scripts' block list: every document of the page's scheme.
extern const char* const kErrorPageDocuments[];

// What the page tells, for one failed load.
struct LoadProblem {
    std::string words;  // what went wrong, in plain words
    std::string detail; // the library's own text, for whoever needs more
    bool retries_by_itself = true;
};

LoadProblem network_problem(const GError* error, std::string_view host);
LoadProblem certificate_problem(GTlsCertificateFlags flags, std::string_view host);
// A TLS failure other than the certificate check (a handshake that failed).
LoadProblem secure_connection_problem(const GError* error, std::string_view host);

// The page of the window: its current address (empty while none is shown) and document.
struct ErrorPage {
    std::string uri;
    std::string html;
};

// On the window's web context, before the first load.
void register_error_page(MainWindow& w);
// Replaces the top frame's document with the page.
void show_error_page(MainWindow& w, const LoadProblem& problem);
// Whether uri is the page the window shows or is loading.
bool is_error_page(const MainWindow& w, std::string_view uri);
// Another document came: the page's address serves nothing any more.
void drop_error_page(MainWindow& w);

} // namespace shell::gtk
