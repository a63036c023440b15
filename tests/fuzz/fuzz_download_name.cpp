// Feeds arbitrary suggested names (a server's Content-Disposition, a page's download attribute)
// to the download name reduction. The name that comes out must be one the client may create in
// the download folder: a single, visible, bounded segment of plain UTF-8 text.
#include "text/download_names.h"

#include <cstddef>
#include <cstdint>
#include <shell/text.h>
#include <string_view>

namespace {

bool plain(std::string_view name) {
    if (name.empty() || name.size() > 200 || !shell::utf8_valid(name)) return false;
    if (name.front() == '.' || name.front() == ' ' || name.back() == ' ') return false;
    if (name.find_first_of("/\\") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size();) {
        auto c = shell::utf8_decode_at(name, i);
        if (!c) return false;
        char32_t v = c->value;
        if (v < 0x20 || (v >= 0x7f && v <= 0x9f) || v == 0x200e || v == 0x200f ||
            (v >= 0x202a && v <= 0x202e) || (v >= 0x2066 && v <= 0x2069))
            return false;
        i += c->length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = shell::detail::safe_download_name(text);
    if (!plain(name)) __builtin_trap();
    const auto copy = shell::detail::numbered_download_name(name, 9999);
    if (copy == name || copy.size() > 255 || !shell::utf8_valid(copy)) __builtin_trap();
    return 0;
}
