#include "web_policy.h"

#include <array>
#include <shell/url.h>

namespace shell::gtk {
namespace {

bool allowed_by_hook(const MainWindow& w, const Url& target) {
    return !w.spec.options.navigation_hook || w.spec.options.navigation_hook(target);
}

// WebKitGTK's navigation action does not say whether it targets the top frame or an iframe.
// What does say it is the web view's main resource: when a load of the top frame starts,
// "resource-load-started" carries the resource that webkit_web_view_get_main_resource()
// returns, and iframes' documents never do. So navigations to schemes that WebKit loads are
// let through the policy check and judged there, before anything of the target commits: a
// refused one is stopped and the view stays on its page. Schemes WebKit cannot load (mailto,
// tel, custom ones) never start a load and are judged at the policy check, whichever frame
// asked; only the chat's own pages can hold iframes that ask for them.
bool judged_at_load_start(std::string_view scheme) {
    static constexpr std::array<std::string_view, 5> loaded = {"http", "https", "data", "blob",
                                                               "file"};
    for (auto s : loaded)
        if (scheme == s) return true;
    return false;
}

const char* request_uri(WebKitNavigationPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const char* uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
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
    if (judged_at_load_start(target->scheme)) return FALSE;
    if (allowed_by_hook(*w, *target)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void judge_main_load(MainWindow& w, const char* uri) {
    auto target = parse_url(uri ? uri : "");
    if (!target) {
        webkit_web_view_stop_loading(w.view);
        return;
    }
    if (judged_at_load_start(target->scheme) && !allowed_by_hook(w, *target))
        webkit_web_view_stop_loading(w.view);
}

void on_resource_load(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                      gpointer data) {
    if (webkit_web_view_get_main_resource(view) != resource) return;
    judge_main_load(*static_cast<MainWindow*>(data), webkit_uri_request_get_uri(request));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // A server redirect of the top frame moves it to a new target: judged the same way.
    if (event != WEBKIT_LOAD_REDIRECTED) return;
    if (auto* main = webkit_web_view_get_main_resource(view))
        judge_main_load(*static_cast<MainWindow*>(data), webkit_web_resource_get_uri(main));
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
    w.signals.push_back(connect(w.view, "resource-load-started", &on_resource_load, &w));
    w.signals.push_back(connect(w.view, "load-changed", &on_load_changed, &w));
    w.signals.push_back(connect(w.view, "create", &on_create, &w));
    w.signals.push_back(connect(w.view, "permission-request", &on_permission, &w));
}

} // namespace shell::gtk
