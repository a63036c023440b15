// The round trip baseline: a bare WebKitGTK window whose page awaits a script message handler
// with reply, registered in the default world, that answers each message with a small JSON
// text. No isolated world, no parsing on this side: what WebKit itself costs per message.
//
//   raw_webkit_roundtrip URL
//
// Reaches the bench server like the client's test build: KORVEL_TEST_CERT_FILE is trusted for
// the URL's host, KORVEL_TEST_PROXY (if set) is the proxy. The page reports its own numbers to the server.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kAnswer = R"({"chrome":"webview","desktop":"1.6.0-korvel.5",)"
                                R"("electron":"mirel","node":"","mirel":"2.9.1"})";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kAnswer);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

std::string host_of(const char* url) {
    GUri* uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    if (uri) g_uri_unref(uri);
    return host;
}

void apply_test_network(WebKitWebContext* context, const char* url) {
    if (const char* cert_file = std::getenv("KORVEL_TEST_CERT_FILE"); cert_file && *cert_file) {
        GError* error = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file, &error);
        if (cert) {
            webkit_web_context_allow_tls_certificate_for_host(context, cert, host_of(url).c_str());
            g_object_unref(cert);
        } else {
            std::fprintf(stderr, "KORVEL_TEST_CERT_FILE: %s\n", error->message);
            g_error_free(error);
        }
    }
    if (const char* proxy = std::getenv("KORVEL_TEST_PROXY"); proxy && *proxy) {
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
            settings);
        webkit_network_proxy_settings_free(settings);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: raw_webkit_roundtrip URL\n", stderr);
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    apply_test_network(context, argv[1]);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "x", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::x", G_CALLBACK(on_message),
                     nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    gtk_window_set_title(GTK_WINDOW(window), "Korvel Chat"); // the bench finds windows by title
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_main();
    return 0;
}
