#pragma once
// UTF-8 text: decoding one code point, validity, and lossy conversion of bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0; // bytes of its sequence
};

// The well-formed sequence starting at s[at] (no overlong forms, surrogates or values above
// U+10FFFF), or none.
std::optional<CodePoint> utf8_decode_at(std::string_view s, std::size_t at);

bool utf8_valid(std::string_view s);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace shell
