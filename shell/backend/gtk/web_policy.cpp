#include "web_policy.h"

#include "downloads.h"
#include "own_origin.h"

#include <array>
#include <memory>
#include <shell/json.h>
#include <shell/url.h>
#include <utility>

namespace shell::gtk {
namespace {

bool allowed_by_hook(const MainWindow& w, const Url& target) {
    return !w.spec.options.navigation_hook || w.spec.options.navigation_hook(target);
}

// Telling the top frame from iframes. WebKitGTK's navigation policy decision does not say which
// frame a navigation is for, and an iframe of another site must load in place, not reach the
// system handler. WebKit's content filter does know: its "top-document" resource type matches
// only the main frame's document, for the first request and for every redirect, and a blocked
// load sends nothing to the network. So the filter below blocks every top-frame document
// from http(s), blob: and file: addresses other than the window's own origin (the origin of
// the address it was opened at), and such a blocked load, reported by "load-failed" for the
// main frame only, is then handed to the navigation hook: it goes to the system handler, is
// upgraded, or is dropped. A blocked redirect is reported by the address that redirected, not
// by its target; the target came to the policy decision just before, marked as a redirect, so
// a chain that started on the window's origin is judged by where it was going. Documents that
// WebKit makes without a request (data:) are judged at their response, which says whether it
// is the main frame's. Schemes WebKit cannot load (mailto:, tel:, custom ones) never start a
// load and are judged at the policy decision, whichever frame asked (letting WebKit try them
// would stop the page's own loads). An outside site in an iframe of the chat page asks too, so
// such an address reaches the hook only from a user's click or key press, as browsers ask of
// external programs; without one it is dropped.
// The window's own error page (error_page.h) is let through at its one address.
constexpr const char* kFilterId = "korvel-top-frame";
// The error WebKit reports for a load its content filter blocked (no name in the headers).
constexpr int kBlockedByContentFilter = 104;

bool loads_through_filter(std::string_view scheme) {
    static constexpr std::array<std::string_view, 5> loaded = {"http", "https", "data", "blob",
                                                               "file"};
    for (auto s : loaded)
        if (scheme == s) return true;
    return false;
}

// What the filter below stops when it is a top-frame document.
bool blocked_by_filter(const MainWindow& w, const Url& target) {
    return loads_through_filter(target.scheme) && target.scheme != "data" &&
           !is_own_origin(w, target);
}

// The content filter's rule language has no alternatives; dots and other specials are escaped.
std::string escape_for_filter(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string filter_rules(const Url& own) {
    auto rule = [](std::string_view filter, std::string_view action) {
        std::string out = R"({"trigger":{"url-filter":)";
        append_json_string(out, filter);
        out += R"(,"resource-type":["top-document"]},"action":{"type":")";
        out += action;
        out += "\"}}";
        return out;
    };
    std::string origin = own.scheme + "://" + own.host.value_or("");
    if (own.port) origin += ":" + std::to_string(*own.port);
    return "[" + rule("^https?:", "block") + "," + rule("^blob:", "block") + "," +
           rule("^file:", "block") + "," +
           rule("^" + escape_for_filter(origin) + "/", "ignore-previous-rules") + "]";
}

const char* request_uri(WebKitNavigationPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return decide_frame_response(response);
        const char* uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (is_error_page(*w, uri ? uri : "")) return FALSE;
        auto target = parse_url(uri ? uri : "");
        if (!target || target->scheme == "http" || target->scheme == "https") return FALSE;
        if (allowed_by_hook(*w, *target)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const char* uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (is_error_page(*w, uri ? uri : "")) return FALSE;
    // A target that does not parse as a URL is refused: nothing opens and the view stays.
    auto target = parse_url(uri ? uri : "");
    if (!target) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // target=_blank and window.open: the same rule, and never a second web view.
        (void)allowed_by_hook(*w, *target);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (loads_through_filter(target->scheme)) {
        // The decision names no frame: a frame's redirect during the main frame's load is kept
        // too, and counts only if the filter then stops that load where it began on the
        // window's origin.
        if (webkit_navigation_action_is_redirect(action) && webkit_web_view_is_loading(view) &&
            blocked_by_filter(*w, *target))
            w->blocked_redirect = target->href;
        return FALSE;
    }
    if (target->scheme != "about" && !webkit_navigation_action_is_user_gesture(action)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (allowed_by_hook(*w, *target)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    auto redirect = std::exchange(w->blocked_redirect, std::nullopt);
    if (error->domain != WEBKIT_POLICY_ERROR || error->code != kBlockedByContentFilter)
        return FALSE;
    // The failing address is the one the load began at; when that is the window's own origin,
    // the filter stopped a redirect, and its target is where the user was being sent.
    auto target = parse_url(uri ? uri : "");
    if (redirect && target && is_own_origin(*w, *target)) target = parse_url(*redirect);
    if (target) (void)allowed_by_hook(*w, *target);
    return TRUE; // no error page: the view stays on its page
}

// Each main-frame load starts without a redirect; one that commits has followed its own.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)
        static_cast<MainWindow*>(data)->blocked_redirect.reset();
}

// Holds what the filter's compilation needs until it ends; the view may be gone by then.
struct FilterJob {
    GWeakRef view;
    g_object_ptr<WebKitUserContentManager> content;
    g_object_ptr<WebKitUserContentFilterStore> store;
    std::string first_uri;
};

void filter_ready(GObject* store, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FilterJob> job(static_cast<FilterJob*>(data));
    g_error error;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out());
    auto view =
        g_object_ptr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&job->view)));
    g_weak_ref_clear(&job->view);
    if (!filter) {
        // Without the filter the top frame could load any site: the window stays empty.
        g_warning("the web view's navigation filter failed: %s", error_text(error).c_str());
        return;
    }
    webkit_user_content_manager_add_filter(job->content.get(), filter);
    webkit_user_content_filter_unref(filter);
    if (view) webkit_web_view_load_uri(view.get(), job->first_uri.c_str());
}

// window.open arrives here without a policy check of its own (a target=_blank link is refused
// at its NEW_WINDOW_ACTION check and never gets here): the same rule, and no second web view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (auto target = parse_url(uri ? uri : ""))
        (void)allowed_by_hook(*static_cast<MainWindow*>(data), *target);
    return nullptr;
}

// WebKit's request types onto the shell's kinds:
//   user media, audio only -> microphone; video only -> camera; both -> both, allowed only
//     when both are allowed; screen capture -> unknown
//   geolocation -> geolocation          notification -> notifications
//   clipboard read -> clipboard_read    device info (media device labels) -> media
//   pointer lock, website data access (storage access from iframes), media key system (EME),
//   and any other type -> unknown
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<PermissionKind> kinds;
        if (webkit_user_media_permission_is_for_display_device(media))
            return {PermissionKind::unknown};
        if (webkit_user_media_permission_is_for_audio_device(media))
            kinds.push_back(PermissionKind::microphone);
        if (webkit_user_media_permission_is_for_video_device(media))
            kinds.push_back(PermissionKind::camera);
        if (kinds.empty()) kinds.push_back(PermissionKind::unknown);
        return kinds;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::geolocation};
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboard_read};
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {PermissionKind::media};
    return {PermissionKind::unknown};
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    if (!w->spec.on_permission) return FALSE;
    bool all_allow = true, any_deny = false;
    for (auto kind : kinds_of(request)) {
        auto answer = w->spec.on_permission(kind);
        all_allow = all_allow && answer == PermissionResponse::allow;
        any_deny = any_deny || answer == PermissionResponse::deny;
    }
    if (any_deny) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    if (all_allow) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    return FALSE; // default: WebKit's own handling of the request
}

} // namespace

void connect_web_policies(MainWindow& w) {
    w.signals.push_back(connect(w.view, "decide-policy", &on_decide_policy, &w));
    w.signals.push_back(connect(w.view, "load-failed", &on_load_failed, &w));
    w.signals.push_back(connect(w.view, "load-changed", &on_load_changed, &w));
    w.signals.push_back(connect(w.view, "create", &on_create, &w));
    w.signals.push_back(connect(w.view, "permission-request", &on_permission, &w));
}

bool first_page_requested(const MainWindow& w) {
    return webkit_web_view_get_uri(w.view) != nullptr;
}

void load_first_page(MainWindow& w) {
    const auto& url = w.spec.options.url;
    auto* job = new FilterJob;
    g_weak_ref_init(&job->view, w.view);
    job->content = g_object_ptr<WebKitUserContentManager>::ref(w.content.get());
    job->store = g_object_ptr<WebKitUserContentFilterStore>::adopt(
        webkit_user_content_filter_store_new((w.spec.cache_dir / "filters").c_str()));
    job->first_uri = url.href;
    auto rules = filter_rules(url);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(job->store.get(), kFilterId, source, nullptr,
                                          &filter_ready, job);
    g_bytes_unref(source);
}

} // namespace shell::gtk
