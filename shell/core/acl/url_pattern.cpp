/*
 * Compiles URL patterns into a list of parts per component and matches parsed URLs against them.
 * split cuts the constructor string at unescaped separators and leaves the backslashes in;
 * compile_url_pattern fills in defaults and passes each piece to compile_component, which resolves
 * escapes and puts literals into canonical form. A URL matches when all its components do, and
 * component_matches decides that by tracking reachable positions, without backtracking. The first
 * error ends compilation.
 */
#include "acl/url_pattern.h"

#include "text/url_internal.h"

#include <algorithm>
#include <optional>
#include <shell/permissions.h>

namespace shell::acl {
namespace {

using url_detail::EncodeSet;

// Finds the first unescaped occurrence of any of `stops` from `from` on.
std::size_t find_unescaped(std::string_view s, std::string_view stops, std::size_t from = 0) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (stops.find(s[i]) != std::string_view::npos)
            return i;
    }
    return std::string_view::npos;
}

// Scans forward although it wants the last match, because only the text before a character tells
// whether it is escaped. In "a\@b@c" the '@' at index 2 is skipped and 4 is returned.
std::size_t rfind_unescaped(std::string_view s, char stop) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == stop)
            found = i;
    }
    return found;
}

// Refusing a leading digit is what lets split read ":8080" as a port and ":sub" as a group name.
bool is_name_char(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           (!first && c >= '0' && c <= '9');
}

// Literal text is put into the form the URL parser gives the component, so that a pattern
// written "HTTPS://Host" or with a raw space matches what parse_url produces.
using Canon = std::string (*)(std::string_view);

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}
std::string as_is(std::string_view s) {
    return std::string(s);
}
std::string enc_userinfo(std::string_view s) {
    return url_detail::percent_encode(s, EncodeSet::Userinfo);
}
std::string enc_path(std::string_view s) {
    return url_detail::percent_encode(s, EncodeSet::Path);
}
std::string enc_query(std::string_view s) {
    return url_detail::percent_encode(s, EncodeSet::Query);
}
std::string enc_fragment(std::string_view s) {
    return url_detail::percent_encode(s, EncodeSet::Fragment);
}

// Applies canon to whole literal runs after their escapes are resolved. "/a/:id*" gives Literal
// "/a/", Segment, AnyRun. Empty text gives no parts, and such a component matches only the empty
// string.
std::expected<ComponentPattern, std::string> compile_component(std::string_view text, Canon canon,
                                                               int delimiter) {
    ComponentPattern c{std::string(text), {}, delimiter};
    std::string literal;
    auto flush = [&] {
        if (literal.empty()) return;
        c.parts.push_back({PatternPart::Kind::Literal, canon(literal)});
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\\') {
            if (++i == text.size()) return std::unexpected("URL pattern ends in a lone '\\'");
            literal += text[i];
        } else if (ch == '*') {
            flush();
            // "**" collapses into one part. The check follows the flush, so in "*a*" the last part
            // is the literal and both runs stay.
            if (c.parts.empty() || c.parts.back().kind != PatternPart::Kind::AnyRun)
                c.parts.push_back({PatternPart::Kind::AnyRun, {}});
        } else if (ch == ':') {
            std::size_t j = i + 1;
            while (j < text.size() && is_name_char(text[j], j == i + 1))
                ++j;
            if (j == i + 1) return std::unexpected("URL pattern has ':' without a group name");
            flush();
            c.parts.push_back({PatternPart::Kind::Segment, {}});
            // The loop's ++i follows: for ":id" at 0, j is 3 and i becomes 2. The name itself is
            // not kept.
            i = j - 1;
        } else if (std::string_view("(){}?+").find(ch) != std::string_view::npos) {
            // Refused rather than taken literally: "a+b" fails, "a\+b" compiles.
            return std::unexpected(std::string("unsupported URL pattern syntax '") + ch + "'");
        } else {
            literal += ch;
        }
    }
    flush();
    return c;
}

// reach[i] tells whether the parts handled so far can consume exactly the first i bytes of s, and
// each part maps that set to the next. For "a*" on "abc" the reached positions go {0}, {1}, {1, 2,
// 3}; 3 is the full length, so the text matches.
bool component_matches(const ComponentPattern& c, std::string_view s) {
    const std::size_t n = s.size();
    std::vector<char> reach(n + 1, 0), next(n + 1);
    reach[0] = 1;
    for (const auto& part : c.parts) {
        std::fill(next.begin(), next.end(), 0);
        switch (part.kind) {
        case PatternPart::Kind::Literal:
            for (std::size_t i = 0; i + part.literal.size() <= n; ++i)
                if (reach[i] && s.compare(i, part.literal.size(), part.literal) == 0)
                    next[i + part.literal.size()] = 1;
            break;
        case PatternPart::Kind::AnyRun: {
            // A run may stop anywhere from the earliest reached position on, that position
            // included. If nothing is reached, first is the end and the fill covers nothing.
            auto first = std::find(reach.begin(), reach.end(), 1);
            std::fill(next.begin() + (first - reach.begin()), next.end(), 1);
            break;
        }
        case PatternPart::Kind::Segment: {
            // One or more characters from a reached position, none of them the delimiter.
            bool run = false;
            for (std::size_t j = 1; j <= n; ++j) {
                // On "a.b" with delimiter '.' and only 0 reached, next gets just position 1: the
                // '.' ends the run and nothing restarts it. The cast keeps bytes within 0 to 255,
                // so a delimiter of -1 equals none of them.
                run = (run || reach[j - 1]) && static_cast<unsigned char>(s[j - 1]) != c.delimiter;
                next[j] = run;
            }
            break;
        }
        }
        reach.swap(next);
    }
    return reach[n] != 0;
}

// The constructor string cut into its components; absent ones stay empty optionals.
struct Pieces {
    std::string protocol;
    // Unset and empty differ: "user@" leaves the password unset, which later becomes "*", while
    // "user:@" makes it empty text, which matches only an empty password.
    std::optional<std::string> username, password, hostname, port, pathname, search, hash;
};

std::expected<Pieces, std::string> split(std::string_view s) {
    Pieces out;
    auto colon = find_unescaped(s, ":/?#");
    if (colon == std::string_view::npos || s[colon] != ':' || colon == 0)
        return std::unexpected("URL pattern has no protocol");
    out.protocol = s.substr(0, colon);
    std::string_view rest = s.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = find_unescaped(rest, "/?#");
        std::string_view authority = rest.substr(0, end);
        // substr(npos) would throw, hence the test. Otherwise rest keeps its leading '/', '?' or
        // '#' for the cuts below.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = rfind_unescaped(authority, '@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            auto sep = find_unescaped(userinfo, ":");
            out.username = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos) out.password = std::string(userinfo.substr(sep + 1));
        }
        std::size_t host_end = 0;
        if (authority.starts_with("[")) {
            host_end = authority.find(']');
            if (host_end == std::string_view::npos)
                return std::unexpected("URL pattern has an unclosed '['");
            ++host_end;
            if (host_end < authority.size() && authority[host_end] != ':')
                return std::unexpected("URL pattern has text after its IPv6 hostname");
        } else {
            // A ':' that starts a group name (":sub.example.com") is not the port separator.
            host_end = find_unescaped(authority, ":");
            // In ":sub.example.com:8080" the colon at 0 precedes a letter and is skipped; the one
            // at 16 precedes a digit, so it ends the hostname and "8080" is the port.
            while (host_end != std::string_view::npos && host_end + 1 < authority.size() &&
                   is_name_char(authority[host_end + 1], true))
                host_end = find_unescaped(authority, ":", host_end + 1);
            host_end = std::min(host_end, authority.size());
        }
        out.hostname = std::string(authority.substr(0, host_end));
        if (host_end < authority.size()) out.port = std::string(authority.substr(host_end + 1));
    }
    auto query = find_unescaped(rest, "?#");
    out.pathname = std::string(rest.substr(0, query));
    if (query != std::string_view::npos && rest[query] == '?') {
        // For "/a?b#c" query is 2 and hash is 4, so the search is "b" and query moves on to the
        // '#'. If '#' comes first, a later '?' stays in the hash text.
        auto hash = find_unescaped(rest, "#", query);
        out.search = std::string(
            rest.substr(query + 1, hash == std::string_view::npos ? hash : hash - query - 1));
        query = hash;
    }
    if (query != std::string_view::npos) out.hash = std::string(rest.substr(query + 1));
    return out;
}

} // namespace

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view constructor_string) {
    auto pieces = split(constructor_string);
    if (!pieces) return std::unexpected(pieces.error());
    Pieces& p = *pieces;
    auto wildcard_if_empty = [](std::optional<std::string>& v) {
        if (!v || v->empty()) v = "*";
    };
    wildcard_if_empty(p.search);
    wildcard_if_empty(p.hash);
    if (!p.pathname || p.pathname->empty() || *p.pathname == "/") p.pathname = "*";
    if (!p.username) p.username = "*";
    if (!p.password) p.password = "*";
    if (!p.port) p.port = p.hostname ? "" : "*";
    if (!p.hostname) p.hostname = "*";
    const std::string protocol = lower(p.protocol);
    if (auto def = default_port(protocol); def && *p.port == std::to_string(*def)) p.port = "";
    const bool special = url_detail::is_special_scheme(protocol);

    UrlPattern out;
    out.text = std::string(constructor_string);
    struct Job {
        ComponentPattern& target;
        const std::string& text;
        Canon canon;
        int delimiter;
    };
    // Only hostname and pathname have a delimiter; a ":name" elsewhere takes any non-empty text.
    // The entries refer into out and p, which must stay in place until the loop ends.
    const Job jobs[] = {
        {out.protocol, p.protocol, lower, -1},
        {out.username, *p.username, enc_userinfo, -1},
        {out.password, *p.password, enc_userinfo, -1},
        {out.hostname, *p.hostname, special ? lower : as_is, '.'},
        {out.port, *p.port, as_is, -1},
        {out.pathname, *p.pathname, special ? enc_path : as_is, '/'},
        {out.search, *p.search, enc_query, -1},
        {out.hash, *p.hash, enc_fragment, -1},
    };
    for (const auto& job : jobs) {
        auto compiled = compile_component(job.text, job.canon, job.delimiter);
        if (!compiled) return std::unexpected(compiled.error());
        job.target = std::move(*compiled);
    }
    return out;
}

// Parts the URL lacks are compared as empty text, so "*" accepts them and a non-empty literal does
// not.
bool url_pattern_matches(const UrlPattern& pattern, const Url& url) {
    const std::string port = url.port ? std::to_string(*url.port) : std::string();
    return component_matches(pattern.protocol, url.scheme) &&
           component_matches(pattern.username, url.username) &&
           component_matches(pattern.password, url.password) &&
           component_matches(pattern.hostname, url.host.value_or("")) &&
           component_matches(pattern.port, port) && component_matches(pattern.pathname, url.path) &&
           component_matches(pattern.search, url.query.value_or("")) &&
           component_matches(pattern.hash, url.fragment.value_or(""));
}

// Parses on each call; to test one URL against many patterns, parse it once and use the overload
// above.
bool url_pattern_matches(const UrlPattern& pattern, std::string_view url_text) {
    auto url = parse_url(url_text);
    return url && url_pattern_matches(pattern, *url);
}

} // namespace shell::acl

namespace shell {

std::expected<RemoteOrigin, std::string> compile_remote_origin(std::string_view url_pattern) {
    auto compiled = acl::compile_url_pattern(url_pattern);
    if (!compiled) return std::unexpected(compiled.error());
    return RemoteOrigin{std::string(url_pattern),
                        std::make_shared<const acl::UrlPattern>(std::move(*compiled))};
}

} // namespace shell
