#include "recovery.h"

#include "error_page.h"
#include "main_window.h"
#include "own_origin.h"
#include "web_policy.h"

#include <algorithm>
#include <shell/url.h>

namespace shell::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Lost again within this long of being loaded again: the page keeps dying.
constexpr auto kLossesApart = 60s;
constexpr seconds kLossPauseFirst = 1s, kLossPauseMax = 60s;
constexpr seconds kRetryPauseFirst = 2s, kRetryPauseMax = 30s;

seconds doubled(seconds first, int times, seconds max) {
    auto pause = first;
    for (int i = 0; i < times && pause < max; ++i)
        pause *= 2;
    return std::min(pause, max);
}

void log(MainWindow& w, const std::string& line) {
    if (w.spec.on_log) w.spec.on_log("web view: " + line);
}

const std::string& home(const MainWindow& w) {
    return w.spec.options.url.href;
}

void load(MainWindow& w, const std::string& uri) {
    w.recovery.pending.reset();
    // Before the first page the navigation filter is not in place yet; that load comes anyway.
    if (w.destroyed || !first_page_requested(w)) return;
    webkit_web_view_load_uri(w.view, uri.c_str());
}

gboolean pending_due(gpointer data) {
    auto& w = *static_cast<MainWindow*>(data);
    w.recovery.pending.forget();
    load(w, w.recovery.pending_uri);
    return G_SOURCE_REMOVE;
}

void load_after(MainWindow& w, const std::string& uri, seconds pause) {
    if (pause == 0s) return load(w, uri);
    auto& r = w.recovery;
    r.pending_uri = uri;
    r.pending =
        g_source_id(g_timeout_add_seconds(static_cast<guint>(pause.count()), &pending_due, &w));
}

void page_lost(MainWindow& w, const std::string& what) {
    auto& r = w.recovery;
    r.showing_page = false;
    auto now = Clock::now();
    r.losses = r.reloaded_at && now - *r.reloaded_at < kLossesApart ? r.losses + 1 : 1;
    auto pause = r.losses == 1 ? 0s : doubled(kLossPauseFirst, r.losses - 2, kLossPauseMax);
    r.reloaded_at = now + pause;
    std::string when = pause == 0s ? "" : " in " + std::to_string(pause.count()) + " s";
    log(w, what + "; loading " + home(w) + " again" + when);
    load_after(w, home(w), pause);
}

void network_failure(MainWindow& w, const LoadProblem& problem) {
    auto& r = w.recovery;
    r.certificate_failed = false;
    if (r.failures++ == 0)
        log(w, "cannot reach " + r.retry_uri + " (" + problem.detail + "); trying again by itself");
    show_error_page(w, problem);
    load_after(w, r.retry_uri, doubled(kRetryPauseFirst, r.failures - 1, kRetryPauseMax));
}

void certificate_failure(MainWindow& w, const LoadProblem& problem) {
    auto& r = w.recovery;
    if (!r.certificate_failed)
        log(w, r.retry_uri + " failed its certificate check (" + problem.words +
                   "); trying again on F5 or Ctrl+R only");
    r.certificate_failed = true;
    ++r.failures;
    r.pending.reset();
    show_error_page(w, problem);
}

// As a browser reloads: the page when one of the origin is showing, else the address to retry.
void reload(MainWindow& w) {
    auto& r = w.recovery;
    if (r.showing_page)
        webkit_web_view_reload(w.view);
    else
        load(w, r.retry_uri.empty() ? home(w) : r.retry_uri);
}

const char* termination_words(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        break;
    }
    return "was ended";
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& w = *static_cast<MainWindow*>(data);
    // The page and whatever it held (its token, listeners, resources) are gone.
    w.documents->end();
    if (w.spec.on_document_start) w.spec.on_document_start();
    page_lost(w, std::string("the page's process ") + termination_words(reason));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& w = *static_cast<MainWindow*>(data);
    auto& r = w.recovery;
    const char* committed = webkit_web_view_get_uri(view);
    std::string uri = committed ? committed : "";
    if (is_error_page(w, uri)) {
        // A document without scripts: nothing reports its start, so it is begun here.
        r.showing_page = false;
        w.documents->begin(uri);
        if (w.spec.on_document_start) w.spec.on_document_start();
        return;
    }
    drop_error_page(w);
    auto url = parse_url(uri);
    if (url && is_own_origin(w, *url)) {
        if (r.failures > 0) log(w, "reached " + r.retry_uri + " again");
        r.showing_page = true;
        r.failures = 0;
        r.certificate_failed = false;
        r.retry_uri.clear();
        r.pending.reset();
        return;
    }
    // about:blank from a frame of the page, or anything else WebKit let in: the page comes back.
    // The address is told without its query and fragment, which may carry what is not ours.
    page_lost(w, "the top frame showed " + uri.substr(0, uri.find_first_of("?#")) + ", not " +
                     home(w));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing, GError* error,
                        gpointer data) {
    auto& w = *static_cast<MainWindow*>(data);
    auto url = parse_url(failing ? failing : "");
    if (!url || !is_own_origin(w, *url)) return FALSE;
    const bool network = error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
                         error->domain == WEBKIT_NETWORK_ERROR ||
                         error->domain == g_quark_from_static_string("soup-session-error-quark");
    const bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool tls = error->domain == G_TLS_ERROR;
    if (cancelled || !(network || tls)) return FALSE; // refused by a policy, or superseded
    w.recovery.retry_uri = url->href;
    const std::string host = url->host.value_or("");
    if (tls)
        certificate_failure(w, secure_connection_problem(error, host));
    else
        network_failure(w, network_problem(error, host));
    return TRUE; // the window's page instead of WebKit's
}

// The certificate is never let through: the load fails and the window says why.
gboolean on_tls_errors(WebKitWebView*, gchar* failing, GTlsCertificate*, GTlsCertificateFlags flags,
                       gpointer data) {
    auto& w = *static_cast<MainWindow*>(data);
    auto url = parse_url(failing ? failing : "");
    if (!url || !is_own_origin(w, *url)) return FALSE;
    w.recovery.retry_uri = url->href;
    certificate_failure(w, certificate_problem(flags, url->host.value_or("")));
    return TRUE; // no "load-failed" after it
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto& w = *static_cast<MainWindow*>(data);
    auto& r = w.recovery;
    // A retry that waits goes now; one under way, or a certificate failure, is left alone.
    if (available && r.pending && r.failures > 0 && !r.certificate_failed) load(w, r.retry_uri);
}

bool is_reload_key(const GdkEventKey* e) {
    const auto mods = e->state & gtk_accelerator_get_default_mod_mask();
    if (e->keyval == GDK_KEY_F5) return mods == 0;
    return (e->keyval == GDK_KEY_r || e->keyval == GDK_KEY_R) && mods == GDK_CONTROL_MASK;
}

gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
    if (!is_reload_key(e)) return FALSE;
    auto& w = *static_cast<MainWindow*>(data);
    auto& r = w.recovery;
    const PageRecovery::Key key{e->time, e->keyval, e->hardware_keycode};
    const bool handed_back = r.passed_key == key;
    r.passed_key = {};
    // As in a browser, the page hears the key first: WebKit hands one it did not use back to
    // the window, and only then does it reload. A page that is not there cannot answer.
    if (!handed_back && r.showing_page &&
        gtk_window_get_focus(GTK_WINDOW(w.window)) == GTK_WIDGET(w.view)) {
        r.passed_key = key;
        return FALSE;
    }
    reload(w);
    return TRUE;
}

} // namespace

void connect_page_recovery(MainWindow& w) {
    w.signals.push_back(connect(w.view, "web-process-terminated", &on_terminated, &w));
    w.signals.push_back(connect(w.view, "load-changed", &on_load_changed, &w));
    w.signals.push_back(connect(w.view, "load-failed", &on_load_failed, &w));
    w.signals.push_back(connect(w.view, "load-failed-with-tls-errors", &on_tls_errors, &w));
    w.signals.push_back(connect(w.window, "key-press-event", &on_key, &w));
    w.signals.push_back(
        connect(g_network_monitor_get_default(), "network-changed", &on_network_changed, &w));
}

} // namespace shell::gtk
