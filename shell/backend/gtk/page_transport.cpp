#include "page_transport.h"

#include <shell/json.h>

namespace shell::gtk {
namespace {

constexpr const char* kWorld = "korvel-shell";
constexpr const char* kCallHandler = "korvelShellCall";
constexpr const char* kDocumentHandler = "korvelShellDocument";

// Isolated world. Only this world sees the message handlers. It relays the main world's
// "send" events to the native side and hands replies and events back as "receive" events.
// DOM events are the one thing both worlds share; a CustomEvent's string detail crosses from
// one world to the other intact (objects would not), so every message is JSON text.
//
// Who is calling: at document start this world reports its document's address and receives
// the document's token; a call is one string, the token followed by the request text (a string
// crosses to the native side for less than an object), and calls queue until the token is
// known. The native side judges a call by the address recorded for its token and answers
// nothing to a token that is no longer current (page_documents.h). Pages never see the token:
// it lives in this world only. A same-origin iframe could dispatch on this document too, but it
// is then of the top document's origin, and the call is judged as the top document's.
constexpr const char* kIsolatedGlue = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.korvelShellCall || !handlers.korvelShellDocument) return;
  const call = handlers.korvelShellCall;
  let token = null;
  const queued = [];
  const deliver = (text) =>
    document.dispatchEvent(new CustomEvent("korvel-shell:receive", { detail: text }));
  window.__korvelShellDeliver = (text, to) => { if (token !== null && to === token) deliver(text); };
  const post = (text) => call.postMessage(token + text).then((reply) => {
    if (typeof reply === "string") deliver(reply);
  }, () => {});
  document.addEventListener("korvel-shell:send", (e) => {
    if (typeof e.detail !== "string") return;
    if (token === null) queued.push(e.detail);
    else post(e.detail);
  });
  document.addEventListener("korvel-shell:hello", () =>
    document.dispatchEvent(new CustomEvent("korvel-shell:ready")));
  handlers.korvelShellDocument.postMessage(String(location.href)).then((given) => {
    if (typeof given !== "string") return;
    token = given;
    queued.splice(0).forEach(post);
  }, () => {});
  document.dispatchEvent(new CustomEvent("korvel-shell:ready"));
})();)JS";

// Main world, before the shell's page API. The two worlds' scripts may run in either order,
// so sends wait for the isolated end's "ready" (answered to "hello" when it came first).
constexpr const char* kMainGlueHead = R"JS((() => {
  const internals = window.__MIREL_INTERNALS__ || (window.__MIREL_INTERNALS__ = {});
  if (typeof internals.send === "function") return;
  let ready = false;
  const waiting = [];
  const fire = (text) =>
    document.dispatchEvent(new CustomEvent("korvel-shell:send", { detail: text }));
  document.addEventListener("korvel-shell:ready", () => {
    if (ready) return;
    ready = true;
    waiting.splice(0).forEach(fire);
  });
  document.addEventListener("korvel-shell:receive", (e) => {
    if (typeof e.detail === "string" && typeof internals.receive === "function")
      internals.receive(e.detail);
  });
  internals.send = (text) => {
    text = String(text);
    if (ready) fire(text);
    else waiting.push(text);
  };
  internals.label = )JS";
constexpr const char* kMainGlueTail = R"JS(;
  document.dispatchEvent(new CustomEvent("korvel-shell:hello"));
})();)JS";

// One page call's script message reply, answered exactly once: by the reply function, or with
// an error when every copy of it is dropped unanswered, so no call is left hanging.
// A reply goes out only while the calling document is still the current one.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    std::weak_ptr<const detail::PageDocuments> documents;
    std::string token;
    bool answered = false;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c,
                 std::weak_ptr<const detail::PageDocuments> d, std::string t)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))),
          documents(std::move(d)), token(std::move(t)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const std::string& message) {
        if (answered) return;
        auto current = documents.lock();
        if (!current || !current->is_current(token)) return; // the destructor answers "no answer"
        answered = true;
        auto bytes = g_bytes_new(message.data(), message.size());
        JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    ~PendingReply() {
        // The last copy may die on a worker thread; WebKit is touched on the main one only.
        struct Parts {
            WebKitScriptMessageReply* reply;
            JSCContext* js;
            bool answered;
        };
        auto* parts = new Parts{reply, js, answered};
        auto finish = [](gpointer data) -> gboolean {
            auto* p = static_cast<Parts*>(data);
            if (!p->answered)
                webkit_script_message_reply_return_error_message(p->reply, "no answer");
            webkit_script_message_reply_unref(p->reply);
            g_object_unref(p->js);
            delete p;
            return G_SOURCE_REMOVE;
        };
        if (g_main_context_is_owner(g_main_context_default()))
            finish(parts);
        else
            g_idle_add(finish, parts);
    }
};

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    g_bytes bytes(jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr);
    gsize size = 0;
    const auto* text = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : "";
    if (size < detail::PageDocuments::token_size || w->destroyed || !w->spec.on_page_call) {
        webkit_script_message_reply_return_error_message(reply, "invalid call");
        return TRUE;
    }
    std::string token(text, detail::PageDocuments::token_size);
    detail::PageCall call;
    call.window_label = w->spec.options.label;
    call.webview_label = w->spec.options.label;
    call.url = w->documents->caller_url(token);
    call.request.assign(text + token.size(), size - token.size());
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), w->documents,
                                                  std::move(token));
    call.reply = [pending](std::string message) { pending->answer(message); };
    w->spec.on_page_call(std::move(call));
    return TRUE;
}

// A new top-frame document: it becomes the current one, with a fresh token.
gboolean on_document(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer data) {
    auto* w = static_cast<MainWindow*>(data);
    if (!jsc_value_is_string(value) || w->destroyed) {
        webkit_script_message_reply_return_error_message(reply, "invalid document");
        return TRUE;
    }
    g_string url(jsc_value_to_string(value));
    auto token = w->documents->begin(url.get());
    if (w->spec.on_document_start) w->spec.on_document_start();
    g_object_ptr<JSCValue> answer = g_object_ptr<JSCValue>::adopt(
        jsc_value_new_string(jsc_value_get_context(value), token.c_str()));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

// Every document of the top frame but the window's own error page, which has no page API.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, kErrorPageDocuments)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                     kErrorPageDocuments);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace

g_object_ptr<WebKitUserContentManager> make_page_content(MainWindow& w) {
    auto manager = g_object_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(),
                                                                           kCallHandler, kWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), kDocumentHandler, kWorld);
    w.signals.push_back(connect(
        manager.get(), "script-message-with-reply-received::korvelShellCall", &on_call, &w));
    w.signals.push_back(connect(manager.get(),
                                "script-message-with-reply-received::korvelShellDocument",
                                &on_document, &w));

    add_script(manager.get(), kIsolatedGlue, kWorld);
    std::string main_glue = kMainGlueHead;
    append_json_string(main_glue, w.spec.options.label);
    main_glue += kMainGlueTail;
    add_script(manager.get(), main_glue, nullptr);
    for (auto text : w.spec.page_scripts)
        add_script(manager.get(), std::string(text), nullptr);
    if (!w.spec.options.initialisation_script.empty())
        add_script(manager.get(), w.spec.options.initialisation_script, nullptr);
    return manager;
}

namespace {
int pending_deliveries = 0; // main thread only

void delivery_done(GObject* view, GAsyncResult* result, gpointer) {
    --pending_deliveries;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
        g_object_unref(value);
}
} // namespace

int pending_page_deliveries() {
    return pending_deliveries;
}

void deliver_to_page(MainWindow& w, std::string_view message) {
    // The isolated world drops a message addressed to another document than its own.
    std::string script = "typeof __korvelShellDeliver === \"function\" && __korvelShellDeliver(";
    append_json_string(script, message);
    script += ",";
    append_json_string(script, w.documents->current_token());
    script += ");";
    ++pending_deliveries;
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()),
                                        kWorld, nullptr, nullptr, &delivery_done, nullptr);
}

} // namespace shell::gtk
