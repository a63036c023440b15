/*
 * Decodes UTF-8 strictly, one code point at a time. utf8_decode_at does all the checking;
 * utf8_valid and utf8_lossy walk the text by the length it returns and differ in what they do when
 * it returns nothing: one stops, the other writes U+FFFD and skips ahead.
 */
#include <shell/text.h>

namespace shell {

std::optional<CodePoint> utf8_decode_at(std::string_view s, std::size_t at) {
    if (at >= s.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(s[at]);
    std::size_t len = lead < 0x80         ? 1
                      : (lead >> 5) == 6  ? 2
                      : (lead >> 4) == 14 ? 3
                      : (lead >> 3) == 30 ? 4
                                          : 0;
    if (len == 0 || at + len > s.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x0F, and 2, 0x02 and 0x2C
    // combine to 0x20AC.
    char32_t c = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[at + k]);
        if ((cc & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (cc & 0x3F);
    }
    // Smallest code point for each length, indexed by it, so overlong forms such as C0 80 are
    // refused.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return CodePoint{c, len};
}

bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto cp = utf8_decode_at(s, i);
        if (!cp) return false;
        i += cp->length;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto cp = utf8_decode_at(s, i)) {
            out.append(s.substr(i, cp->length));
            i += cp->length;
            continue;
        }
        // One replacement for the lead byte and the continuation bytes it claims.
        out += replacement;
        auto lead = static_cast<unsigned char>(s[i]);
        std::size_t claim = (lead >> 5) == 6    ? 2
                            : (lead >> 4) == 14 ? 3
                            : (lead >> 3) == 30 ? 4
                                                : 1;
        // Skipping the lead byte unconditionally guarantees progress.
        ++i;
        for (std::size_t k = 1;
             k < claim && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k)
            ++i;
    }
    return out;
}

} // namespace shell
