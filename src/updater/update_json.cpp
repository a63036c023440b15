#include "updater/update_json.h"

#include <charconv>
#include <shell/json.h>
#include <string_view>

namespace korvel {

// The shortest digits that read back as the same double, laid out as a JSON number: plain
// decimals from 1e-5 up to 1e16 (whole numbers with ".0"), an unpadded exponent beyond.
std::string format_percent(double percent) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, percent, std::chars_format::scientific).ptr;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    if (sci.find_first_of("in") != std::string_view::npos) return std::string(sci); // inf, nan
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    // The value is 0.DIGITS times ten to the power of `point`.
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;
    if (point >= length && point <= 16) {
        out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(point - 1);
    }
    return out;
}

std::string write_progress_json(const std::optional<DesktopUpdateProgress>& progress) {
    if (!progress) return "null";
    std::string out = "{\"status\":";
    shell::append_json_string(out, progress->status);
    out += ",\"percent\":" + format_percent(progress->percent);
    // An absent version leaves out the whole member instead of writing null.
    if (progress->version) {
        out += ",\"version\":";
        shell::append_json_string(out, *progress->version);
    }
    return out + "}";
}

std::string write_update_info_json(const std::optional<UpdateInfo>& info) {
    if (!info) return "null";
    std::string out = "{\"version\":";
    shell::append_json_string(out, info->version);
    return out + "}";
}

} // namespace korvel
