#include "text/download_names.h"

#include <shell/text.h>

namespace shell::detail {
namespace {

// Leaves room for " (n)" and the temporary name within the usual 255-byte limit.
constexpr std::size_t kMaxNameBytes = 200;
// A longer tail after the last dot is part of the name, not an extension to keep.
constexpr std::size_t kMaxExtensionBytes = 16;

// C0 and C1 controls, DEL, and the marks, embeddings, overrides and isolates that can make a
// name read backwards ("gpj.exe" shown as "exe.jpg").
bool replaced(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::size_t extension_start(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name.size();
    return dot;
}

// The longest prefix of valid UTF-8 text of at most `bytes` bytes that ends on a whole character.
std::string_view cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

} // namespace

std::string safe_download_name(std::string_view suggested) {
    if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < suggested.size();) {
        auto c = utf8_decode_at(suggested, i);
        if (!c || replaced(c->value)) {
            name += '_';
            i += c ? c->length : 1;
            continue;
        }
        name.append(suggested.substr(i, c->length));
        i += c->length;
    }
    auto first = name.find_first_not_of(". ");
    name.erase(0, first == std::string::npos ? name.size() : first);
    if (name.size() > kMaxNameBytes) {
        std::string_view text(name);
        auto dot = extension_start(text);
        auto extension = text.substr(dot);
        if (extension.size() > kMaxExtensionBytes) extension = {};
        name = std::string(cut(text.substr(0, dot), kMaxNameBytes - extension.size())) +
               std::string(extension);
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? std::string("download") : name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
    auto dot = extension_start(name);
    return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" +
           std::string(name.substr(dot));
}

} // namespace shell::detail
