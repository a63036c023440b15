#pragma once
// HTTPS GET for the updater: streamed body, the system's proxy settings and certificate store.
// The transports (libcurl, WinHTTP) make one exchange each; the redirects between them, the
// framing of each body and the limits are decided here, once, for both.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpHead {
    long status = 0;
    std::vector<HttpHeader> headers; // of the final response, in order
    // The first header of that name (any letter case).
    std::optional<std::string> header(std::string_view name) const;
};

// How long an exchange may take.
struct HttpLimits {
    // The whole request, redirects, head and body included; none: no limit.
    std::optional<std::chrono::milliseconds> total;
    // Fails when fewer than `low_speed_bytes` a second arrive on average over `low_speed_window`
    // (silence included), head or body.
    std::uint32_t low_speed_bytes = 1024;
    std::chrono::seconds low_speed_window{60};
};

struct HttpGet {
    std::string url;
    std::vector<HttpHeader> headers;
    // Called once the final response head is in; false leaves the body unread.
    std::function<bool(const HttpHead&)> on_head;
    // The body in pieces, in order: each piece is what arrived together (up to 1 MiB). False
    // stops the transfer (it then fails as a body error, and the caller says why).
    std::function<bool(std::span<const std::uint8_t>)> on_body;
    HttpLimits limits;
};

struct HttpError {
    enum Stage {
        client, // the HTTP client could not be made
        send,   // no response head: connection, TLS, an exchange cut short, a bad redirect
        body,   // the head had arrived: the body could not be read
    };
    std::string text;
    Stage stage = send;
};

std::expected<HttpHead, HttpError> http_get(const HttpGet& request);

// ---- The rules both transports follow.

// How a response's body is delimited, judged from that response's own head only.
struct BodyFraming {
    enum Kind {
        none,     // 1xx, 204 and 304 have no body
        sized,    // a Content-Length that reads as a number: exactly that many bytes
        chunked,  // a transfer coding: the transport decodes it, any length header is ignored
        to_close, // no usable length: the body runs to the end of the connection
    };
    Kind kind = to_close;
    std::uint64_t length = 0;
};
BodyFraming body_framing(const HttpHead& head);

// The "Content-Length" of a head when it is made of visible ASCII (and tabs) and reads as a
// number; anything else counts as no length.
std::optional<std::uint64_t> announced_length(const HttpHead& head);

// The target of a redirect that is followed (301, 302, 303, 307, 308 with a Location): its
// body is never read, whatever its head says, so it costs no more than its head.
std::optional<std::string> redirect_location(const HttpHead& head);

// `location` resolved against the URL that answered with it.
std::expected<std::string, std::string> resolve_location(std::string_view base,
                                                         std::string_view location);

inline constexpr int max_redirects = 10;
// The body pieces handed over at once are at most this large.
inline constexpr std::size_t body_piece_limit = std::size_t{1} << 20;

// One exchange, made by the transport: the final head, or a redirect's target (its body left
// unread). `deadline` is the end of the whole request, when it has one.
struct HttpExchange {
    HttpHead head;
    std::optional<std::string> location;
};
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
std::expected<HttpExchange, HttpError> http_exchange(const HttpGet& request, const std::string& url,
                                                     Deadline deadline);

// ---- The updater's limits (tests shorten them).

struct UpdaterLimits {
    std::chrono::milliseconds check_total{120'000}; // a release manifest request, all of it
    std::uint32_t low_speed_bytes = 1024;           // every request, the package's included
    std::chrono::seconds low_speed_window{60};
};
void set_updater_limits(const UpdaterLimits& limits);
UpdaterLimits updater_limits();

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

// One "Name: value" line of a response head (blanks around both trimmed); none for a status
// line or a line without a colon.
std::optional<HttpHeader> parse_header_line(std::string_view line);

// Trusts this CA file instead of the system store (tests only; nothing in the program calls it).
// The Windows client always verifies against the system store: its tests add their CA to the
// Root store instead.
void set_updater_test_ca(std::optional<std::string> ca_file);
// The CA file set above (or, in test builds, named by KORVEL_TEST_CA_FILE).
std::optional<std::string> updater_test_ca();

} // namespace shell::detail
