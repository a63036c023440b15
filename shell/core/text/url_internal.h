#pragma once
// Pieces of the URL parser shared by the host parser, the main state machine and the URL-pattern
// compiler.
#include <expected>
#include <string>
#include <string_view>

namespace shell::url_detail {

// The percent-encode sets of the URL Standard, each a superset of the one before it where the
// standard says so.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends c, or its "%XX" form (upper-case hex) when c is in the set. Works byte by byte: every
// byte of a multi-byte UTF-8 sequence is above 0x7E and so always encoded.
void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set);

std::string percent_encode(std::string_view in, EncodeSet set);

bool is_special_scheme(std::string_view scheme);

// The host parser: `opaque` for hosts of non-special schemes. Gives the serialised host
// ("[...]" for IPv6, dotted decimal for IPv4) or the error text.
std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque);

} // namespace shell::url_detail
