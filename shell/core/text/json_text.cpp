#include <charconv>
#include <cstdint>
#include <shell/json.h>
#include <string>

namespace shell {
namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is not one
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return len;
}

} // namespace

// Bytes that are not well-formed UTF-8 can only come from native code (parsed JSON is always
// valid); each such byte becomes U+FFFD so that the written text stays readable JSON.
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (std::size_t len = utf8_sequence_length(s, i); len != 0) {
                out.append(s.substr(i, len));
                i += len;
                continue;
            } else {
                out += "\xEF\xBF\xBD";
            }
        }
        ++i;
    }
    out += '"';
}

// Floating-point values keep a decimal point so that a whole value still reads as a float:
// `1.0`, not `1`.
std::string describe_json_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
        char buf[64];
        const double d = value.get<double>();
        auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
        std::string text(buf, end);
        if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
        return "floating point `" + text + "`";
    }
    case Json::value_t::string: {
        std::string out = "string ";
        append_json_string(out, value.get_ref<const std::string&>());
        return out;
    }
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::null:
    case Json::value_t::discarded:
        break;
    }
    return "null";
}

std::expected<Json, std::string> parse_json_bounded(std::string_view text, JsonLimits limits,
                                                    const JsonParseObserver& observe) {
    if (text.size() > limits.max_bytes)
        return std::unexpected("JSON text of " + std::to_string(text.size()) +
                               " bytes is larger than the limit of " +
                               std::to_string(limits.max_bytes));
    // The parser itself is iterative; only the values it would build nest. A container that
    // opens beyond the limit is discarded unbuilt and the whole text refused.
    bool too_deep = false;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        if (too_deep) return false;
        if ((event == E::object_start || event == E::array_start) && depth >= limits.max_depth) {
            too_deep = true;
            return false;
        }
        if (observe) observe(depth, event, parsed);
        return true;
    };
    const auto deep = [&] {
        return std::unexpected("JSON nested deeper than " + std::to_string(limits.max_depth) +
                               " levels");
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), watch);
        if (too_deep) return deep();
        return value;
    } catch (const Json::exception& error) {
        if (too_deep) return deep();
        return std::unexpected(std::string(error.what()));
    }
}

} // namespace shell
