#include "updater/http.h"

#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace shell::detail {
namespace {

std::mutex ca_lock;
std::optional<std::string> test_ca;

std::optional<std::string> trusted_ca_file() {
    std::lock_guard guard(ca_lock);
    if (test_ca) return test_ca;
#if defined(KORVEL_TEST_BUILD) && KORVEL_TEST_BUILD
    if (const char* env = std::getenv("KORVEL_TEST_CA_FILE")) return std::string(env);
#endif
    return std::nullopt;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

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
    if (line.starts_with("HTTP/")) {
        t->pending.clear(); // a redirect or an interim response came first
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t->pending.push_back({std::string(trim_blanks(line.substr(0, colon))),
                              std::string(trim_blanks(line.substr(colon + 1)))});
    }
    return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->finish_head();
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

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (const auto& h : headers)
        if (same_name(h.name, name)) return h.value;
    return std::nullopt;
}

void set_updater_test_ca(std::optional<std::string> ca_file) {
    std::lock_guard guard(ca_lock);
    test_ca = std::move(ca_file);
}

std::expected<HttpHead, HttpError> http_get(const HttpGet& request) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::string failed = "error sending request for url (" + request.url + ")";

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpError{"failed to create the HTTP client"});
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
        std::string line = h.name + ": " + h.value;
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
    auto ca = trusted_ca_file();
    if (ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());

    CURLcode rc = curl_easy_perform(c);
    if (t.stopped) return t.head;
    if (rc != CURLE_OK) {
        std::string detail = error[0] ? error : curl_easy_strerror(rc);
        if (t.head_done)
            return std::unexpected(
                HttpError{"error reading a body from connection: " + detail, true});
        return std::unexpected(HttpError{failed + ": " + detail, false});
    }
    t.finish_head();
    if (t.stopped) return t.head;
    return t.head;
}

std::string_view reason_phrase(long status) {
    static const std::pair<long, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases)
        if (code == status) return phrase;
    return "<unknown status code>";
}

} // namespace shell::detail
