#include "web_context.h"

#include "rendering.h"

#include <cstdlib>
#include <fcntl.h>
#include <shell/files.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::gtk {
namespace {

#ifdef KORVEL_TEST_BUILD
// Test builds only: trust the local server's certificate for the chat host and reach it
// through the test proxy. Release builds trust the system store and proxy settings alone.
void apply_test_network(WebKitWebContext* context, WebKitWebsiteDataManager* data,
                        const detail::WindowSpec& spec) {
    if (const char* cert_file = std::getenv("KORVEL_TEST_CERT_FILE");
        cert_file && *cert_file && spec.options.url.host) {
        g_error error;
        auto cert = g_object_ptr<GTlsCertificate>::adopt(
            g_tls_certificate_new_from_file(cert_file, error.out()));
        if (cert)
            webkit_web_context_allow_tls_certificate_for_host(context, cert.get(),
                                                              spec.options.url.host->c_str());
        else
            g_warning("KORVEL_TEST_CERT_FILE: %s", error_text(error).c_str());
    }
    if (const char* proxy = std::getenv("KORVEL_TEST_PROXY"); proxy && *proxy) {
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
}
#endif

} // namespace

std::expected<g_object_ptr<WebKitWebContext>, std::string>
make_web_context(const detail::WindowSpec& spec) {
    // WebKit opens this process's EGL display while it makes the context (and starts the
    // network process, which never draws); the web process, started with the view, gets the
    // environment as it was.
    struct RestoreForChildren {
        ~RestoreForChildren() { restore_rendering_for_children(); }
    } restore;
    // The page's cookies, storage and cache are the user's alone, whatever the umask: both
    // folders 0700 (existing ones tightened; WebKit makes its own sub-folders 0700 and never
    // widens these). SQLite creates a database file 0644 and gives its journals the database's
    // mode, so the cookie file is made 0600 before WebKit opens it; an empty file is an empty
    // database. O_NONBLOCK: a FIFO put in its place must not hold up the start.
    for (const auto& dir : {spec.data_dir, spec.cache_dir})
        if (auto made = create_private_folders(dir); !made)
            return std::unexpected("cannot create " + dir.string() + ": " + made.error());
    auto cookies_file = spec.data_dir / "cookies.sqlite";
    if (int fd = ::open(cookies_file.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }

    // A persistent manager: local storage, IndexedDB and the HTTP cache live in these folders
    // and survive restarts (web notifications also need a persistent manager).
    auto data = g_object_ptr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", spec.data_dir.c_str(),
                                        "base-cache-directory", spec.cache_dir.c_str(), nullptr));
    if (!data) return std::unexpected(std::string("cannot create the web view's data manager"));
    auto context = g_object_ptr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context) return std::unexpected(std::string("cannot create the web context"));

    // A certificate that fails its check is never let through: the load fails (recovery.cpp
    // tells the user why and retries only when asked).
    webkit_website_data_manager_set_tls_errors_policy(data.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);

    // Cookies are kept only in memory unless given a file.
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data.get()), cookies_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // WebKitGTK takes no byte limits for its disk and media caches, only a cache model. The
    // document-browser model keeps a disk cache and a moderate memory cache sized from the
    // machine's memory and disk: the nearest to a 64 MiB disk / 32 MiB media cache for one
    // long-lived page. The web-browser model would also keep back/forward pages in memory.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

#ifdef KORVEL_TEST_BUILD
    apply_test_network(context.get(), data.get(), spec);
#endif
    return context;
}

} // namespace shell::gtk
