/*
 * Turns a failed load into an HTML page held in memory and serves it over a custom URI scheme. The
 * problem functions translate a GLib error or certificate flags into a LoadProblem.
 * show_error_page() renders that into the window's shared ErrorPage and starts the load, and
 * WebKit then calls serve(), which answers from the same object. register_error_page() has to run
 * before that load, or the scheme has no handler. Emptying the ErrorPage ends the serving while
 * the handler stays registered.
 */
#include "error_page.h"

#include "main_window.h"

namespace shell::gtk {

// The null entry marks the end, since the array travels without a length. The scheme is spelled
// out again here and must stay equal to kScheme, or the pattern stops matching the page.
const char* const kErrorPageDocuments[] = {"korvel-error://*/*", nullptr};

namespace {

constexpr const char* kScheme = "korvel-error";

// An empty host still gives a readable sentence: "the server did not answer in time."
std::string on(std::string_view host) {
    return host.empty() ? std::string("the server") : std::string(host);
}

// The length is passed along, so the view need not end in a null byte. The handle frees GLib's
// string after the copy into the result.
std::string escaped(std::string_view text) {
    g_string out(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
    return out.get();
}

// Values spliced into the markup go through escaped(), because a host name or library message may
// contain characters that HTML would read as tags. New fields need the same treatment.
std::string render(std::string_view product, const LoadProblem& problem) {
    std::string title = "Can't reach " + std::string(product);
    std::string retry =
        problem.retries_by_itself
            ? std::string(product) +
                  " will try again by itself as soon as it can. To try now, press F5."
            : std::string(product) +
                  " will not connect until this is put right. To try again, press F5.";
    std::string html = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>)" + escaped(title) +
                       R"(</title>
<style>
html { height: 100%; background: #1a2332; color: #e8eef8; font: 15px/1.5 system-ui, sans-serif; }
body { margin: 0; min-height: 100%; display: grid; place-items: center; }
main { max-width: 32rem; padding: 2rem; }
.product { margin: 0 0 .4rem; font-weight: 600; opacity: .7; }
h1 { margin: 0 0 1rem; font-size: 1.5rem; font-weight: 650; }
.detail { font-size: .8rem; opacity: .55; }
</style></head>
<body><main>
<p class="product">)" + escaped(product) +
                       R"(</p>
<h1>)" + escaped(title) +
                       R"(</h1>
<p>)" + escaped(problem.words) +
                       R"(</p>
<p>)" + escaped(retry) +
                       "</p>\n";
    // certificate_problem() leaves detail empty, and its page then has no details line.
    if (!problem.detail.empty())
        html += "<p class=\"detail\">Details: " + escaped(problem.detail) + "</p>\n";
    html += "</main></body></html>\n";
    return html;
}

// Serves the page at its one current address; any other address of the scheme is not found.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    // The lock gives null once the window's ErrorPage is gone; otherwise it keeps the object alive
    // until this function returns.
    auto page = static_cast<std::weak_ptr<ErrorPage>*>(data)->lock();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!page || page->uri.empty() || !uri || page->uri != uri) {
        g_error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // g_bytes_new() copies the document, so the stream stays valid if the page is replaced or
    // dropped while WebKit is still reading.
    g_bytes bytes(g_bytes_new(page->html.data(), page->html.size()));
    auto stream =
        g_object_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page->html.size()),
                                     "text/html");
}

} // namespace

// error must not be null. Its domain is tested before its code, because codes are numbered
// separately in each domain and the same number can mean different things.
LoadProblem network_problem(const GError* error, std::string_view host) {
    LoadProblem p;
    p.detail = error->message;
    const std::string server = on(host);
    if (error->domain == G_RESOLVER_ERROR) {
        p.words = "The address " + server +
                  " could not be looked up. This computer may be offline, or its network "
                  "settings may be wrong.";
        return p;
    }
    // A foreign domain becomes -1, which no case label has, so it ends in the general text.
    switch (error->domain == G_IO_ERROR ? error->code : -1) {
    case G_IO_ERROR_CONNECTION_REFUSED:
        p.words = server + " refused the connection. The service may be down for a moment.";
        break;
    case G_IO_ERROR_TIMED_OUT:
        p.words = server + " did not answer in time.";
        break;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
        p.words = server + " cannot be reached from this network. This computer may be offline.";
        break;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
        p.words = "The proxy server did not let the connection to " + server + " through.";
        break;
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED:
        p.words = "The connection to " + server + " was cut off before the page arrived.";
        break;
    default:
        p.words = "The connection to " + server + " failed.";
    }
    return p;
}

// flags is a bit set and the first match decides the wording: with BAD_IDENTITY and EXPIRED both
// set, the page speaks of the other name. No known bit gives the general text.
LoadProblem certificate_problem(GTlsCertificateFlags flags, std::string_view host) {
    const std::string server = on(host);
    std::string why;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
        why = "the certificate it presented belongs to another name";
    else if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
        why = "its certificate does not come from an authority this computer trusts";
    else if (flags & G_TLS_CERTIFICATE_EXPIRED)
        why = "its certificate has expired (check this computer's date and time)";
    else if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED)
        why = "its certificate is not valid yet (check this computer's date and time)";
    else if (flags & G_TLS_CERTIFICATE_REVOKED)
        why = "its certificate has been revoked";
    else if (flags & G_TLS_CERTIFICATE_INSECURE)
        why = "its certificate relies on an algorithm that is no longer safe";
    else
        why = "its certificate could not be verified";
    LoadProblem p;
    p.words = "The connection to " + server + " is not secure: " + why + ".";
    // Makes render() say that the product will not connect until this is put right.
    p.retries_by_itself = false;
    return p;
}

LoadProblem secure_connection_problem(const GError* error, std::string_view host) {
    LoadProblem p;
    p.words = "A secure connection to " + on(host) + " could not be set up.";
    p.detail = error->message;
    p.retries_by_itself = false;
    return p;
}

void register_error_page(MainWindow& w) {
    // The handler gets a heap copy of a weak pointer, so it does not keep the ErrorPage alive. The
    // last argument deletes that copy when WebKit lets go of the handler.
    webkit_web_context_register_uri_scheme(
        w.context.get(), kScheme, &serve, new std::weak_ptr<ErrorPage>(w.error_page),
        [](gpointer data) { delete static_cast<std::weak_ptr<ErrorPage>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(w.context.get());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_no_access(security, kScheme);
}

void show_error_page(MainWindow& w, const LoadProblem& problem) {
    // A fresh address for each page: one that a page of the web learnt serves nothing.
    g_string id(g_uuid_string_random());
    // Address and document are both stored before the load starts, since serve() compares the one
    // and sends the other. A request still under way for an earlier address now gets "not found".
    w.error_page->uri = std::string(kScheme) + "://page/" + id.get();
    w.error_page->html = render(w.spec.product_name, problem);
    webkit_web_view_load_uri(w.view, w.error_page->uri.c_str());
}

// Without the first test, an empty uri would equal the empty address of a window that shows no
// error page.
bool is_error_page(const MainWindow& w, std::string_view uri) {
    return !w.error_page->uri.empty() && uri == w.error_page->uri;
}

void drop_error_page(MainWindow& w) {
    w.error_page->uri.clear();
    w.error_page->html.clear();
}

} // namespace shell::gtk
