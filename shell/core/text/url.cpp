// The basic URL parser for absolute URLs, run as the standard's state machine so that its quirks
// (backslashes, dot segments, Windows drive letters in file URLs) come out the same.
#include "text/url_internal.h"

#include <shell/url.h>
#include <utility>
#include <vector>

namespace shell {
namespace {

using url_detail::EncodeSet;
using url_detail::percent_encode_byte;

// Lies outside 0 to 255, the range in which Parser::at returns real bytes, so no input byte can be
// mistaken for the end.
constexpr int kEof = -1;
constexpr const char* kNoBase = "relative URL without a base";
constexpr const char* kBadPort = "invalid port number";
constexpr const char* kEmptyHost = "empty host";

// What the parser expects at the current position. Parser::step handles one byte in the current
// state and may choose the next one.
enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The URL while it is being built. An absent optional differs from an empty one: an empty host
// still writes "//" and an empty query still writes "?". When opaque_path is set, it is the whole
// path and the segment list is not used.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Takes an int so that kEof can be passed in as well; it is simply not a letter.
bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
char to_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

std::string ascii_lower(std::string_view s) {
    std::string out;
    for (char ch : s)
        out += to_lower(static_cast<unsigned char>(ch));
    return out;
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string clean_input(std::string_view text) {
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
    // controls.
    auto strip = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
    while (!text.empty() && strip(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && strip(text.back()))
        text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != '\t' && ch != '\n' && ch != '\r') out += ch;
    return out;
}

// Both "C:" and "C|" count; the path state turns the second form into the first when it stores the
// segment.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) {
    auto l = ascii_lower(s);
    return l == "." || l == "%2e";
}

// An encoded dot counts as a dot in either case, so "%2E%2e" also climbs one level.
bool is_double_dot(std::string_view s) {
    auto l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 && url.path[0].size() == 2 &&
        is_alpha(static_cast<unsigned char>(url.path[0][0])) && url.path[0][1] == ':')
        return;
    if (!url.path.empty()) url.path.pop_back();
}

std::string serialise_path(const Record& url) {
    if (url.opaque_path) return *url.opaque_path;
    std::string out;
    // Each segment brings its own leading slash, so a trailing slash is stored as an empty last
    // segment: "a" and "" give "/a/".
    for (const auto& segment : url.path)
        out += "/" + segment;
    return out;
}

// The path comes in already serialised, because parse_url needs the same text for its own field.
std::string serialise(const Record& url, const std::string& path) {
    std::string out = url.scheme + ":";
    if (url.host) {
        out += "//";
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            // An empty password is dropped together with its colon: "u:@h" is written as "u@h".
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += *url.host;
        if (url.port) out += ":" + std::to_string(*url.port);
    } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
        // Keeps "scheme:/.//x" from reading back as a URL with host "x".
        out += "/.";
    }
    out += path;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

// One parse of one input. The buffer collects the current token and is handed empty to the next
// state, except when a drive letter passes from FileHost to Path. The record is complete only once
// run returns without an error.
struct Parser {
    std::string input;
    Record url;
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // run advances this after each step, so "--p" inside a state means that the next state sees
    // the same byte again.
    std::ptrdiff_t p = 0;

    int at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(input.size())
                   ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)])
                   : kEof;
    }
    // Meaningful only after the Scheme state has stored the scheme; until then url.scheme is
    // empty.
    bool special() const { return url_detail::is_special_scheme(url.scheme); }
    // The end of an authority or path segment: '\' counts as '/' in special URLs.
    bool slash(int c) const { return c == '/' || (special() && c == '\\'); }

    // '?' starts the query and '#' the fragment; true when c was one of them.
    bool begin_query_or_fragment(int c) {
        if (c == '?') {
            // Creates the empty value that the Query state then appends to; that state
            // dereferences it without a check. The fragment works the same way.
            url.query.emplace();
            state = State::Query;
        } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
        } else {
            return false;
        }
        return true;
    }

    // File URLs take '/' and '\' alike; anything else is already the path.
    void slash_or_path(int c, State next) {
        if (c == '/' || c == '\\') {
            state = next;
        } else {
            state = State::Path;
            --p;
        }
    }

    // Parses the buffered host and moves on to `next`; the error text when it does not parse.
    std::optional<std::string> take_host(State next) {
        // On failure the error is returned before the state or the stored host changes, and the
        // caller ends the parse with it.
        auto host = url_detail::parse_host(buffer, !special());
        if (!host) return host.error();
        url.host = std::move(*host);
        buffer.clear();
        state = next;
        return std::nullopt;
    }

    std::optional<std::string> step(int c);
    std::optional<std::string> run();
};

std::optional<std::string> Parser::run() {
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    for (;; ++p) {
        if (auto error = step(at(p))) return error;
        if (p >= n) return std::nullopt;
    }
}

std::optional<std::string> Parser::step(int c) {
    switch (state) {
    case State::SchemeStart:
        // Empty input also ends here, since kEof is not a letter.
        if (!is_alpha(c)) return kNoBase;
        buffer += to_lower(c);
        state = State::Scheme;
        return std::nullopt;
    case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += to_lower(c);
        } else if (c == ':') {
            // Stores the scheme and empties the buffer in one go, ready for the next token.
            url.scheme = std::exchange(buffer, {});
            if (url.scheme == "file") {
                state = State::File;
            } else if (special()) {
                state = State::SpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
                state = State::PathOrAuthority;
                ++p;
            } else {
                url.opaque_path.emplace();
                state = State::OpaquePath;
            }
        } else {
            return kNoBase;
        }
        return std::nullopt;
    case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/')
            ++p;
        else
            --p;
        return std::nullopt;
    case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
            state = State::Authority;
            --p;
        }
        return std::nullopt;
    case State::PathOrAuthority:
        if (c == '/') {
            state = State::Authority;
        } else {
            state = State::Path;
            --p;
        }
        return std::nullopt;
    case State::Authority:
        if (c == '@') {
            // Everything up to the last '@' is userinfo; earlier ones stay as "%40".
            if (at_sign_seen) buffer = "%40" + buffer;
            at_sign_seen = true;
            // Only the first ':' splits name from password; later ones become part of the
            // password. With "a:b@c@h" the first '@' yields "a" and "b", and the second appends
            // "%40c" to the password.
            for (char ch : buffer) {
                if (ch == ':' && !password_token_seen) {
                    password_token_seen = true;
                    continue;
                }
                percent_encode_byte(password_token_seen ? url.password : url.username,
                                    static_cast<unsigned char>(ch), EncodeSet::Userinfo);
            }
            buffer.clear();
        } else if (c == kEof || slash(c) || c == '?' || c == '#') {
            if (at_sign_seen && buffer.empty()) return kEmptyHost;
            // The buffer holds the raw bytes since the last '@', or since the authority began, so
            // its size is the distance to go back. For "h:80/" it holds 4 bytes; p drops by 5 and
            // run's increment lands on 'h', which the Host state reads again.
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
        } else {
            buffer += static_cast<char>(c);
        }
        return std::nullopt;
    case State::Host:
        // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one starts
        // the port.
        if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return kEmptyHost;
            return take_host(State::Port);
        } else if (c == kEof || slash(c) || c == '?' || c == '#') {
            --p;
            // Only special schemes insist on a host here; for others the empty buffer goes on to
            // take_host.
            if (special() && buffer.empty()) return kEmptyHost;
            return take_host(State::PathStart);
        } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
        }
        return std::nullopt;
    case State::Port:
        if (is_digit(c)) {
            buffer += static_cast<char>(c);
        } else if (c == kEof || slash(c) || c == '?' || c == '#') {
            // A colon with no digits after it is accepted and leaves the port unset.
            if (!buffer.empty()) {
                unsigned long value = 0;
                for (char d : buffer) {
                    value = value * 10 + static_cast<unsigned long>(d - '0');
                    // Checked after each digit, so value cannot overflow however long the digits
                    // run. Leading zeros do no harm: "00080" is 80.
                    if (value > 65535) return kBadPort;
                }
                auto port = static_cast<std::uint16_t>(value);
                if (default_port(url.scheme) == port)
                    url.port.reset();
                else
                    url.port = port;
                buffer.clear();
            }
            state = State::PathStart;
            --p;
        } else {
            return kBadPort;
        }
        return std::nullopt;
    case State::File:
        url.scheme = "file";
        url.host = "";
        slash_or_path(c, State::FileSlash);
        return std::nullopt;
    case State::FileSlash:
        slash_or_path(c, State::FileHost);
        return std::nullopt;
    case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
                // "file://C:/x": the drive letter is the first path segment, not a host; the
                // buffer carries over into the path state.
                state = State::Path;
            } else if (buffer.empty()) {
                url.host = "";
                state = State::PathStart;
            } else {
                if (auto error = take_host(State::PathStart)) return error;
                if (url.host == "localhost") url.host = "";
            }
        } else {
            buffer += static_cast<char>(c);
        }
        return std::nullopt;
    case State::PathStart:
        if (special()) {
            state = State::Path;
            if (c != '/' && c != '\\') --p;
        } else if (!begin_query_or_fragment(c) && c != kEof) {
            state = State::Path;
            // A leading slash is consumed here, since serialise_path writes one before each
            // segment.
            if (c != '/') --p;
        }
        return std::nullopt;
    case State::Path:
        if (c == kEof || slash(c) || c == '?' || c == '#') {
            if (is_double_dot(buffer)) {
                shorten_path(url);
                // Without a slash after the dots, an empty segment keeps the result a folder:
                // "/a/b/.." becomes "/a/", while "/a/b/../c" becomes "/a/c".
                if (!slash(c)) url.path.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!slash(c)) url.path.emplace_back();
            } else {
                if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
                    buffer[1] = ':';
                url.path.push_back(buffer);
            }
            buffer.clear();
            // For a slash or the end this changes nothing and the state stays Path, ready for the
            // next segment.
            begin_query_or_fragment(c);
        } else {
            percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        return std::nullopt;
    case State::OpaquePath:
        if (begin_query_or_fragment(c)) return std::nullopt;
        if (c == ' ') {
            // A space right before the query or fragment would be lost when the href is parsed
            // again (trailing spaces are stripped), so it is kept encoded.
            int next = at(p + 1);
            *url.opaque_path += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
            percent_encode_byte(*url.opaque_path, static_cast<unsigned char>(c),
                                EncodeSet::C0Control);
        }
        return std::nullopt;
    case State::Query:
        if (c == '#') {
            begin_query_or_fragment(c);
        } else if (c != kEof) {
            percent_encode_byte(*url.query, static_cast<unsigned char>(c),
                                special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        return std::nullopt;
    case State::Fragment:
        if (c != kEof)
            percent_encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The match is exact, so the scheme must be in lower case, as the parser stores it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
    Parser parser;
    parser.input = clean_input(text);
    if (auto error = parser.run()) return std::unexpected(std::move(*error));
    Record& r = parser.url;
    Url url;
    // Path and href are built before the fields below are moved out of the record, as both read
    // from it.
    url.path = serialise_path(r);
    url.href = serialise(r, url.path);
    url.scheme = std::move(r.scheme);
    url.username = std::move(r.username);
    url.password = std::move(r.password);
    url.host = std::move(r.host);
    url.port = r.port;
    url.query = std::move(r.query);
    url.fragment = std::move(r.fragment);
    return url;
}

bool same_origin(const Url& a, const Url& b) {
    return a.host && b.host && a.scheme == b.scheme && *a.host == *b.host && a.port == b.port;
}

} // namespace shell
