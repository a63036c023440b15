// The parts of the updater's HTTP client that do not depend on the transport (libcurl on Linux,
// WinHTTP on Windows): redirects, body framing, limits and the texts.
#include "updater_plugin/http.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shell/updater.h>
#include <shell/url.h>

namespace shell::detail {
namespace {

std::mutex ca_lock;
std::optional<std::string> test_ca;
std::mutex limits_lock;
UpdaterLimits limits;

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

} // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (const auto& h : headers)
        if (same_name(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<HttpHeader> parse_header_line(std::string_view line) {
    auto colon = line.find(':');
    if (line.starts_with("HTTP/") || colon == std::string_view::npos) return std::nullopt;
    return HttpHeader{std::string(trim_blanks(line.substr(0, colon))),
                      std::string(trim_blanks(line.substr(colon + 1)))};
}

std::optional<std::uint64_t> announced_length(const HttpHead& head) {
    auto text = head.header("Content-Length");
    if (!text) return std::nullopt;
    bool visible = std::all_of(text->begin(), text->end(),
                               [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
    if (!visible) return std::nullopt;
    return read_number_text(*text);
}

BodyFraming body_framing(const HttpHead& head) {
    if ((head.status >= 100 && head.status < 200) || head.status == 204 || head.status == 304)
        return {BodyFraming::none, 0};
    if (head.header("Transfer-Encoding")) return {BodyFraming::chunked, 0};
    if (auto length = announced_length(head)) return {BodyFraming::sized, *length};
    return {BodyFraming::to_close, 0};
}

std::optional<std::string> redirect_location(const HttpHead& head) {
    const long s = head.status;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return std::nullopt;
    return head.header("Location");
}

std::expected<std::string, std::string> resolve_location(std::string_view base,
                                                         std::string_view location) {
    location = trim_blanks(location);
    // An absolute URL names its own scheme.
    const auto colon = location.find(':');
    const auto first_special = location.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && colon < first_special &&
        std::isalpha(static_cast<unsigned char>(location[0])) &&
        std::all_of(location.begin(), location.begin() + static_cast<long>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        auto url = parse_url(location);
        if (!url) return std::unexpected(url.error());
        return url->href;
    }
    auto from = parse_url(base);
    if (!from) return std::unexpected(from.error());
    std::string target;
    if (location.starts_with("//")) {
        target = from->scheme + ":" + std::string(location);
    } else {
        std::string origin = from->scheme + "://" + from->host.value_or("");
        if (from->port) origin += ":" + std::to_string(*from->port);
        if (location.starts_with("/"))
            target = origin + std::string(location);
        else if (location.starts_with("?"))
            target = origin + from->path + std::string(location);
        else if (location.empty() || location.starts_with("#"))
            target = origin + from->path + (from->query ? "?" + *from->query : "");
        else
            target =
                origin + from->path.substr(0, from->path.rfind('/') + 1) + std::string(location);
    }
    auto url = parse_url(target);
    if (!url) return std::unexpected(url.error());
    return url->href.substr(0, url->href.find('#')); // a fragment is never sent
}

std::expected<HttpHead, HttpError> http_get(const HttpGet& request) {
    const std::string failed = "error sending request for url (" + request.url + "): ";
    Deadline deadline;
    if (request.limits.total) deadline = std::chrono::steady_clock::now() + *request.limits.total;
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        auto exchange = http_exchange(request, url, deadline);
        if (!exchange) return std::unexpected(exchange.error());
        if (!exchange->location) return exchange->head;
        if (redirects == max_redirects)
            return std::unexpected(
                HttpError{failed + "more than " + std::to_string(max_redirects) + " redirects",
                          HttpError::send});
        auto next = resolve_location(url, *exchange->location);
        if (!next)
            return std::unexpected(
                HttpError{failed + "bad redirect: " + next.error(), HttpError::send});
        // Updates travel over HTTPS only, redirects included.
        if (!next->starts_with("https://"))
            return std::unexpected(HttpError{
                failed + "redirected to a URL that is not https: " + *next, HttpError::send});
        url = std::move(*next);
    }
}

void set_updater_limits(const UpdaterLimits& l) {
    std::lock_guard guard(limits_lock);
    limits = l;
}

UpdaterLimits updater_limits() {
    std::lock_guard guard(limits_lock);
    return limits;
}

void set_updater_test_ca(std::optional<std::string> ca_file) {
    std::lock_guard guard(ca_lock);
    test_ca = std::move(ca_file);
}

std::optional<std::string> updater_test_ca() {
    std::lock_guard guard(ca_lock);
    if (test_ca) return test_ca;
#if defined(KORVEL_TEST_BUILD) && KORVEL_TEST_BUILD
    if (const char* env = std::getenv("KORVEL_TEST_CA_FILE")) return std::string(env);
#endif
    return std::nullopt;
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
