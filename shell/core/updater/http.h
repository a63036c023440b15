#pragma once
// HTTPS GET for the updater: streamed body, the system's proxy settings and certificate store.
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

struct HttpGet {
    std::string url;
    std::vector<HttpHeader> headers;
    // Called once the response head is in; false leaves the body unread.
    std::function<bool(const HttpHead&)> on_head;
    // Each piece of the body in order; false stops the transfer (it then fails as a body error,
    // and the caller says why).
    std::function<bool(std::span<const std::uint8_t>)> on_body;
};

struct HttpError {
    enum Stage {
        client, // the HTTP client could not be made
        send,   // no response head: connection, TLS, an exchange cut short
        body,   // the head had arrived: the body could not be read
    };
    std::string text;
    Stage stage = send;
};

std::expected<HttpHead, HttpError> http_get(const HttpGet& request);

// The "Content-Length" of a head when it is made of visible ASCII (and tabs) and reads as a
// number; anything else counts as no length, and the body then runs to the end of the response.
std::optional<std::uint64_t> announced_length(const HttpHead& head);

// A transfer that receives no byte for this long fails with the client's error (60 s unless a
// test sets another); one that keeps moving has no time limit.
void set_updater_stall_limit(std::chrono::seconds limit);
std::chrono::seconds updater_stall_limit();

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
