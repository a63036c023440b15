#pragma once
// URL patterns given as constructor strings, in the subset the permission set uses:
// "protocol://[username[:password]@]hostname[:port][/pathname][?search][#hash]", each component
// made of literal text, '*' (any run), ":name" (one segment: no '/' in the pathname, no '.' in the
// hostname, non-empty) and "\x" escapes. Groups, "{...}" and modifiers are refused.
//
// Before compiling, a missing or empty search or hash becomes "*", and a missing or empty pathname
// or "/" becomes "*". A missing username or password is "*"; a missing port next to a hostname
// means the protocol's default port only.
#include <expected>
#include <shell/url.h>
#include <string>
#include <string_view>
#include <vector>

namespace shell::acl {

struct PatternPart {
    enum class Kind { Literal, AnyRun, Segment };
    Kind kind = Kind::Literal;
    std::string literal;
};

struct ComponentPattern {
    std::string text; // the component's pattern text after defaulting
    std::vector<PatternPart> parts;
    int delimiter = -1; // what a ":name" segment cannot contain, or -1
};

struct UrlPattern {
    std::string text;
    ComponentPattern protocol, username, password, hostname, port, pathname, search, hash;
};

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view constructor_string);

bool url_pattern_matches(const UrlPattern& pattern, const Url& url);

// False when the text is not an absolute URL.
bool url_pattern_matches(const UrlPattern& pattern, std::string_view url_text);

} // namespace shell::acl
