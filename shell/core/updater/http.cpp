/*
 * Runs one blocking libcurl transfer and reports it through the request's callbacks. on_header
 * gathers header lines, and the head is handed over once, by finish_head, at the first body data
 * or after the transfer when the body is empty. A Transfer on http_get's stack carries this state
 * between the callbacks.
 */
#include "updater/http.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace shell::detail {
namespace {

struct Transfer {
    const HttpGet* request = nullptr;
    CURL* curl = nullptr;
    std::vector<HttpHeader> pending; // headers of the response being received
    HttpHead head;
    bool head_done = false;
    bool stopped = false;

    void finish_head() {
        if (head_done) return;
        head_done = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        head.headers = pending;
        if (request->on_head && !request->on_head(head)) stopped = true;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        t->pending.clear(); // a redirect or an interim response came first
    else if (auto header = parse_header_line(line))
        t->pending.push_back(std::move(*header));
    return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl does not pass on the bodies of redirects it follows, so the first data belongs to
    // the final response.
    t->finish_head();
    // Makes curl_easy_perform give up with an error, which http_get recognises by the stopped
    // flag.
    if (t->stopped) return CURL_WRITEFUNC_ERROR;
    if (t->request->on_body)
        t->request->on_body({reinterpret_cast<const std::uint8_t*>(data), size * count});
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

std::expected<HttpHead, HttpError> http_get(const HttpGet& request) {
    // Global set-up must happen once; call_once makes concurrent first calls wait for it.
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::string failed = "error sending request for url (" + request.url + ")";

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpError{"failed to create the HTTP client"});
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
        std::string line = h.name + ": " + h.value;
        // On failure the old list is untouched and still owned by headers. On success grown
        // includes that list, so ownership is released before reset, which would otherwise free
        // it.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return std::unexpected(HttpError{"failed to create the HTTP client"});
        (void)headers.release();
        headers.reset(grown);
    }
    Transfer t;
    t.request = &request;
    t.curl = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals, which are unsuited to a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Updates travel over HTTPS only, redirects included.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // No limit on the exchange itself (packages are large), but a dead host must not hang a
    // check forever.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    auto ca = updater_test_ca();
    if (ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());

    CURLcode rc = curl_easy_perform(c);
    // Comes before the rc test: a stop asked for by on_head shows up as a write error but counts
    // as success.
    if (t.stopped) return t.head;
    if (rc != CURLE_OK) {
        std::string detail = error[0] ? error : curl_easy_strerror(rc);
        if (t.head_done)
            return std::unexpected(
                HttpError{"error reading a body from connection: " + detail, true});
        return std::unexpected(HttpError{failed + ": " + detail, false});
    }
    // With an empty body nothing has reported the head yet. A status such as 404 is also returned
    // as a head, not as an error.
    t.finish_head();
    if (t.stopped) return t.head;
    return t.head;
}

} // namespace shell::detail
