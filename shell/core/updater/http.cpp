#include "updater/http.h"

#include <algorithm>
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
    bool stopped = false; // on_head left the body unread
    bool refused = false; // on_body stopped the transfer
    // The body's own framing. libcurl is told to ignore Content-Length, since it would refuse
    // or cut a body whose length header is not a number; a length that reads as one is
    // honoured here instead.
    std::optional<std::uint64_t> length;
    std::uint64_t received = 0;
    bool complete = false;

    // Judges the final head once; false when the transfer ends here (the body is not wanted,
    // or an announced length of 0 makes it whole already).
    bool finish_head() {
        if (head_done) return !stopped && !complete;
        head_done = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        head.headers = pending;
        if (request->on_head && !request->on_head(head)) stopped = true;
        if (!head.header("Transfer-Encoding")) length = announced_length(head);
        if (length && *length == 0) complete = true;
        return !stopped && !complete;
    }
};

bool followed_redirect(long status, const std::vector<HttpHeader>& headers) {
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirect && HttpHead{status, headers}.header("Location");
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->pending.clear(); // a redirect or an interim response came first
    } else if (line == "\r\n" || line == "\n") {
        // The end of a head: the final one is judged now, so that a body that fails even
        // before its first byte counts as a body failure.
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !followed_redirect(status, t->pending) && !t->finish_head()) return 0;
    } else if (auto header = parse_header_line(line)) {
        t->pending.push_back(std::move(*header));
    }
    return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->finish_head()) return CURL_WRITEFUNC_ERROR;
    std::size_t take = size * count;
    if (t->length)
        take = static_cast<std::size_t>(std::min<std::uint64_t>(take, *t->length - t->received));
    t->received += take;
    if (t->request->on_body &&
        !t->request->on_body({reinterpret_cast<const std::uint8_t*>(data), take})) {
        t->refused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->length && t->received == *t->length) {
        t->complete = true; // anything after the announced length is not part of the body
        return CURL_WRITEFUNC_ERROR;
    }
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
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::string failed = "error sending request for url (" + request.url + ")";

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::unexpected(HttpError{"failed to create the HTTP client", HttpError::client});
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
        std::string line = h.name + ": " + h.value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return std::unexpected(
                HttpError{"failed to create the HTTP client", HttpError::client});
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
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Updates travel over HTTPS only, redirects included.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // HTTP/1.1 only: there the body can run to the end of the connection when its length
    // header is not a number (an HTTP/2 stack resets such a stream).
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    // No limit on the exchange itself (packages are large), but a dead host or a stalled
    // transfer must not hold a check for ever.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(updater_stall_limit().count()));
    // A proxy's answer to CONNECT is not the response.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    auto ca = updater_test_ca();
    if (ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());

    CURLcode rc = curl_easy_perform(c);
    if (t.stopped || t.complete) return t.head;
    const auto body_error = [](std::string detail) {
        return std::unexpected(
            HttpError{"error reading a body from connection: " + detail, HttpError::body});
    };
    if (t.refused) return body_error("the body was refused");
    if (rc != CURLE_OK) {
        std::string detail = error[0] ? error : curl_easy_strerror(rc);
        if (t.head_done) return body_error(detail);
        return std::unexpected(HttpError{failed + ": " + detail, HttpError::send});
    }
    t.finish_head();
    if (t.length && t.received < *t.length)
        return body_error("transfer closed with " + std::to_string(*t.length - t.received) +
                          " bytes remaining to read");
    return t.head;
}

} // namespace shell::detail
