#pragma once
// HTTPS GET for the updater: streamed body, the system's proxy settings and certificate store.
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
    std::function<void(std::span<const std::uint8_t>)> on_body;
};

struct HttpError {
    std::string text;
    bool in_body = false; // the head had arrived: the body could not be read
};

std::expected<HttpHead, HttpError> http_get(const HttpGet& request);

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
