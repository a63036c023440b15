#include "single_instance.h"

#include <filesystem>

namespace shell::detail {

std::string encode_second_instance_payload(std::string_view cwd,
                                           const std::vector<std::string>& args) {
    std::string out = utf8_lossy(cwd);
    for (const auto& a : args) {
        out += '\0';
        out += utf8_lossy(a);
    }
    return out;
}

SecondInstanceMessage decode_second_instance_payload(std::string_view payload, std::uint32_t code) {
    char sep = '\0';
    if (code == kPayloadPipe) {
        payload = payload.substr(0, payload.find('\0'));
        sep = '|';
    }
    std::string text = utf8_lossy(payload);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        auto pos = text.find(sep, start);
        pieces.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    SecondInstanceMessage m;
    m.cwd = std::move(pieces.front());
    m.args.assign(std::make_move_iterator(pieces.begin() + 1),
                  std::make_move_iterator(pieces.end()));
    return m;
}

std::string utf8_lossy(std::string_view s) {
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80                   ? 1
                          : (c >= 0xC2 && c <= 0xDF) ? 2
                          : (c >> 4) == 0xE          ? 3
                          : (c >= 0xF0 && c <= 0xF4) ? 4
                                                     : 0;
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && len >= 3) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xE0 && c1 < 0xA0) ok = false;  // overlong
            if (c == 0xED && c1 >= 0xA0) ok = false; // surrogates
            if (c == 0xF0 && c1 < 0x90) ok = false;  // overlong
            if (c == 0xF4 && c1 >= 0x90) ok = false; // above U+10FFFF
        }
        if (!ok) {
            // One replacement per maximal invalid prefix: skip the lead byte and its continuations.
            out += replacement;
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && len > 1) {
                ++i;
                --len;
            }
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

std::string current_dir_text() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : utf8_lossy(p.string());
}

} // namespace shell::detail

namespace shell {
std::string utf8_lossy(std::string_view bytes) {
    return detail::utf8_lossy(bytes);
}
} // namespace shell
