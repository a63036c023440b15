/*
 * Compiles glob patterns into token lists and matches them against whole strings. Pattern and text
 * go through the same decoding into code points, so '?' and character classes work on characters
 * rather than bytes. Matching walks the tokens once while tracking the reachable text positions,
 * which avoids backtracking however many stars a pattern has. Label patterns carry their compiled
 * form with them, so matching a label needs no recompilation.
 */
#include "acl/glob.h"

#include <algorithm>
#include <shell/permissions.h>

namespace shell::acl {
namespace {

// UTF-8 to code points; a byte that starts no valid sequence stands for itself (0xDC00 + byte),
// so any byte string can be matched.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length, and 0 marks a byte that cannot start
        // one. For C3 A9 the length is 2 and the result is (3 << 6) | 0x29 = U+00E9.
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        bool ok = len > 0 && i + len <= s.size();
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c >> 6) == 2;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // Only one byte is consumed, so decoding resumes at the very next byte. A lone C3 at
            // the end of the text becomes 0xDCC3.
            out += static_cast<char32_t>(0xDC00 + b);
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

bool token_matches(const GlobToken& t, char32_t c) {
    switch (t.kind) {
    case GlobToken::Kind::Literal:
        return t.ch == c;
    case GlobToken::Kind::AnyChar:
        return true;
    case GlobToken::Kind::Class: {
        bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                              [c](const auto& r) { return r.first <= c && c <= r.second; });
        return in != t.negated;
    }
    // A run can take any number of characters, so glob_matches handles it itself; this function
    // answers for exactly one character.
    case GlobToken::Kind::AnyRun:
        break;
    }
    return false;
}

} // namespace

std::expected<Glob, std::string> compile_glob(std::string_view pattern) {
    Glob glob{std::string(pattern), {}};
    const std::u32string p = decode(pattern);
    for (std::size_t i = 0; i < p.size(); ++i) {
        GlobToken t;
        if (p[i] == U'*') {
            // "**" means the same as '*' here: labels and addresses have no path components.
            if (!glob.tokens.empty() && glob.tokens.back().kind == GlobToken::Kind::AnyRun)
                continue;
            t.kind = GlobToken::Kind::AnyRun;
        } else if (p[i] == U'?') {
            t.kind = GlobToken::Kind::AnyChar;
        } else if (p[i] == U'[') {
            t.kind = GlobToken::Kind::Class;
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == U'!') t.negated = true, ++j;
            const std::size_t first = j;
            // A ']' in first position is an ordinary member, so "[]]" matches ']' while "[]" is
            // unclosed.
            for (; j < p.size() && (p[j] != U']' || j == first); ++j) {
                // "[a-c]" yields the range a to c, and j += 2 moves past the dash and the upper
                // end. In "[a-]" the dash comes last, so it stands for itself.
                if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
                    if (p[j] > p[j + 2]) return std::unexpected("invalid range in glob pattern");
                    t.ranges.emplace_back(p[j], p[j + 2]);
                    j += 2;
                } else {
                    t.ranges.emplace_back(p[j], p[j]);
                }
            }
            if (j >= p.size()) return std::unexpected("unclosed '[' in glob pattern");
            // Leaves i on the closing bracket, which the loop's own ++i then passes.
            i = j;
        } else {
            t.ch = p[i];
        }
        glob.tokens.push_back(std::move(t));
    }
    return glob;
}

bool glob_matches(const Glob& glob, std::string_view text) {
    const std::u32string s = decode(text);
    const std::size_t n = s.size();
    // reach[i]: the tokens so far can match exactly the first i characters.
    std::vector<char> reach(n + 1, 0), next(n + 1);
    reach[0] = 1;
    for (const auto& t : glob.tokens) {
        std::fill(next.begin(), next.end(), 0);
        if (t.kind == GlobToken::Kind::AnyRun) {
            // Once a position is reachable, a star makes it and all later ones reachable. For
            // "a*c" on "abc", reach goes from 1000 to 0100 after 'a', 0111 after the star and 0001
            // after 'c', which is a match.
            auto first = std::find(reach.begin(), reach.end(), 1);
            std::fill(next.begin() + (first - reach.begin()), next.end(), 1);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (reach[i] && token_matches(t, s[i])) next[i + 1] = 1;
        }
        reach.swap(next);
    }
    // Only the full length counts, so a pattern must cover the entire text, and an empty pattern
    // matches only empty text.
    return reach[n] != 0;
}

} // namespace shell::acl

namespace shell {

// Keeps the source text beside the compiled glob, which is immutable and held by a shared pointer.
// A malformed pattern returns the compiler's error unchanged.
std::expected<LabelPattern, std::string> compile_label_pattern(std::string_view glob) {
    auto compiled = acl::compile_glob(glob);
    if (!compiled) return std::unexpected(compiled.error());
    return LabelPattern{std::string(glob), std::make_shared<const acl::Glob>(std::move(*compiled))};
}

} // namespace shell
