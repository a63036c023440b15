#pragma once
// Glob patterns: '*' any run of characters ('/' and the empty run included), '?' one character,
// "[...]" a class ("[!...]" negated, "a-z" ranges, a leading ']' literal). Everything else is
// literal and case-sensitive; there is no backslash escape ("[*]" matches a '*').
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::acl {

struct GlobToken {
    enum class Kind { Literal, AnyChar, AnyRun, Class };
    Kind kind = Kind::Literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

struct Glob {
    std::string text;
    std::vector<GlobToken> tokens;
};

std::expected<Glob, std::string> compile_glob(std::string_view pattern);

// Whether the pattern matches the whole text. Linear in the text for a given pattern (no
// backtracking past the last '*'), so hostile texts cannot make it blow up.
bool glob_matches(const Glob& glob, std::string_view text);

} // namespace shell::acl
