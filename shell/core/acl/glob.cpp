#include "acl/glob.h"

#include <algorithm>
#include <shell/permissions.h>
#include <shell/text.h>

namespace shell::acl {
namespace {

// UTF-8 to code points; a byte that starts no valid sequence stands for itself (0xDC00 + byte),
// so any byte string can be matched.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        if (auto cp = utf8_decode_at(s, i)) {
            out += cp->value;
            i += cp->length;
        } else {
            out += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(s[i]));
            ++i;
        }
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
    const auto& tokens = glob.tokens;
    const std::size_t n = s.size(), m = tokens.size();
    // Greedy matching with one return point, the last '*': a miss after it lets that star take
    // one more character and retries the tokens after it from there. Earlier stars never need
    // to move again, so the work is at most the text's length times the longest run of tokens
    // between two stars.
    std::size_t t = 0, i = 0;
    std::size_t star = m, resume = 0; // star == m: no '*' seen yet
    while (i < n) {
        if (t < m && tokens[t].kind == GlobToken::Kind::AnyRun) {
            star = t++;
            resume = i;
        } else if (t < m && token_matches(tokens[t], s[i])) {
            ++t;
            ++i;
        } else if (star != m) {
            t = star + 1;
            i = ++resume;
        } else {
            return false;
        }
    }
    while (t < m && tokens[t].kind == GlobToken::Kind::AnyRun)
        ++t;
    return t == m;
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
