// Host parsing: domains, IPv4 in all its number forms, bracketed IPv6, opaque hosts.
#include "text/url_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace shell::url_detail {
namespace {

constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainChar = "invalid domain character";

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Returns 0 to 15, or -1 for anything else. The end marker -1 in parse_ipv6 also gives -1, so its
// digit loop stops at the end of input without a bounds check of its own.
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '%' is absent here, so an opaque host keeps its percent escapes. Controls such as 0x01 pass too
// and are escaped later by parse_host.
bool forbidden_host_byte(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// Applied after percent-decoding, when a '%' still present comes from a malformed escape or an
// encoded "%25", so it is refused along with the control characters.
bool forbidden_domain_byte(unsigned char c) {
    return forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Gives at least one part, even for empty text, so callers may use back(). A trailing dot gives an
// empty last part: "1.2." becomes "1", "2" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// One IPv4 part: decimal, "0x" hex or leading-zero octal. Values far beyond 32 bits saturate,
// which keeps them too large without overflowing.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix alone is accepted: "0x" leaves no digits and reads as 0. A lone "0" is too short
    // for the octal branch and stays decimal.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    // 2^40 lies above the largest limit parse_ipv4 tests, 2^32, and times 16 plus a digit it still
    // fits 64 bits.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char ch : s) {
        int d = hex_value(static_cast<unsigned char>(ch));
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        value = std::min(kCap, value * radix + static_cast<unsigned>(d));
    }
    return value;
}

// Decides from the last label alone whether parse_host must treat the host as IPv4. "foo.1" gives
// true and then fails in parse_ipv4 instead of passing as a domain.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
        return true;
    return ipv4_number(last).has_value();
}

// Accepts one to four parts. The last one fills the bytes the others leave, so "127.1" is 127 in
// the top byte plus 1 in the low three: 127.0.0.1.
std::expected<std::string, std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(kInvalidIpv4);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::unexpected(kInvalidIpv4);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected(kInvalidIpv4);
    const std::uint64_t last = numbers.back();
    // With n parts the last may span 5 - n bytes: below 2^32 for one part, 2^24 for two, 256 for
    // four. This also rejects a last value saturated by ipv4_number.
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::unexpected(kInvalidIpv4);
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

// Fills pieces from the left and remembers where "::" stood; the pieces after it are moved to the
// right end afterwards. Takes the text without brackets and gives no value for malformed or empty
// text.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int {
        return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // The "::" takes up one zero piece itself, so "::1" puts its 1 at index 1 for now.
        compress = ++piece;
    }
    while (at(p) != -1) {
        // Text remains but all eight pieces are taken; this also keeps the writes below inside the
        // array.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) return std::nullopt;
            p -= static_cast<std::size_t>(length);
            int numbers_seen = 0;
            while (at(p) != -1) {
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
                    ++p;
                }
                if (!is_digit(at(p))) return std::nullopt;
                int part = -1;
                while (is_digit(at(p))) {
                    int d = at(p) - '0';
                    if (part == 0) return std::nullopt;
                    part = part == -1 ? d : part * 10 + d;
                    if (part > 255) return std::nullopt;
                    ++p;
                }
                // Two numbers share a piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8.
                address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(
                    address[static_cast<std::size_t>(piece)] * 0x100 + part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon must be followed by more; in "1::" the next character is the second
            // colon, which the loop handles on its next turn.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[static_cast<std::size_t>(piece++)] = static_cast<std::uint16_t>(value);
    }
    if (compress != -1) {
        // For "1::2", compress is 2 and piece is 3, so one swap exchanges index 2 with index 7 and
        // leaves zeros between.
        int swaps = piece - compress;
        for (int i = 7; i != 0 && swaps > 0; --i, --swaps)
            std::swap(address[static_cast<std::size_t>(i)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& a) {
    // Compress the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // After an earlier piece its ':' is already written, so one more completes the "::".
            out += i == 0 ? "::" : ":";
            // The loop's own ++i steps over the last piece of the run.
            i += best_len - 1;
            continue;
        }
        unsigned v = a[static_cast<std::size_t>(i)];
        std::string piece;
        do {
            piece.insert(piece.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Decodes in one pass, so "%2541" becomes "%41" and no further. A '%' without two hex digits after
// it is copied as it is.
std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() &&
            hex_value(static_cast<unsigned char>(in[i + 1])) >= 0 &&
            hex_value(static_cast<unsigned char>(in[i + 2])) >= 0) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(in[i + 2])));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace

// '%' is in none of the sets, so text that already holds escapes is not escaped twice.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
        return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' ||
               c == '}';
    case EncodeSet::Userinfo:
        return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view in, EncodeSet set) {
    std::string out;
    for (char ch : in)
        percent_encode_byte(out, static_cast<unsigned char>(ch), set);
    return out;
}

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Brackets are tested first because '[' is forbidden in both other kinds of host, and IPv6 applies
// whether or not the host is opaque.
std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::unexpected(kInvalidIpv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(kInvalidIpv6);
        return serialise_ipv6(*address);
    }
    if (opaque) {
        if (std::any_of(input.begin(), input.end(),
                        [](char c) { return forbidden_host_byte(static_cast<unsigned char>(c)); }))
            return std::unexpected(kInvalidDomainChar);
        return percent_encode(input, EncodeSet::C0Control);
    }
    // Decoding comes before the checks so that an escaped delimiter is caught: "a%2Fb" becomes
    // "a/b" and is refused.
    std::string domain = percent_decode(input);
    // Domain-to-ASCII is reduced to ASCII lower-casing: this client only ever deals with ASCII
    // hosts, so a host with any non-ASCII byte (after percent-decoding) is rejected rather than
    // run through IDNA, and "xn--" labels are taken as they are.
    for (char& ch : domain) {
        auto c = static_cast<unsigned char>(ch);
        if (c > 0x7F) return std::unexpected("invalid international domain name");
        if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c + ('a' - 'A'));
    }
    if (domain.empty()) return std::unexpected("empty host");
    if (std::any_of(domain.begin(), domain.end(),
                    [](char c) { return forbidden_domain_byte(static_cast<unsigned char>(c)); }))
        return std::unexpected(kInvalidDomainChar);
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

} // namespace shell::url_detail
