#pragma once
// WHATWG URL parsing (the subset this client needs: special and opaque schemes, hosts, ports,
// percent-encoding of paths, queries and fragments) and the serialised form.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Url {
    std::string scheme;                  // lower case, without the ':'
    std::string username;
    std::string password;
    std::optional<std::string> host;     // serialised host; lower case for http(s), ws(s), ftp, file
    std::optional<std::uint16_t> port;   // only when given and not the scheme's default
    std::string path;                    // serialised path ("/" for an empty special path)
    std::optional<std::string> query;    // without the '?'
    std::optional<std::string> fragment; // without the '#'
    std::string href;                    // the whole serialised URL
};

// Parses an absolute URL. The error text is the parser's description ("relative URL without a
// base", "invalid port number", ...).
std::expected<Url, std::string> parse_url(std::string_view text);

// The scheme's default port (80 for http, 443 for https, ...), or none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The same origin: scheme, host and port alike (a default port counts whether spelt or not).
// A URL without a host (data:, about:) has an opaque origin, the same as no other.
bool same_origin(const Url& a, const Url& b);

} // namespace shell
