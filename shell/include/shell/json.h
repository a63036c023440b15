#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {
using Json = nlohmann::json;

// Appends s as a JSON string: '"' and '\' escaped, \b \f \n \r \t, other controls as \u00xx,
// everything else copied as UTF-8.
void append_json_string(std::string& out, std::string_view s);

// Describes a received JSON value for error texts: integer `2`, floating point `2.5`,
// string "x", boolean `true`, null, sequence, map.
std::string describe_json_value(const Json& value);

// Limits for a JSON text from outside (a page, a settings file, the update server).
struct JsonLimits {
    std::size_t max_bytes = 16u << 20;
    int max_depth = 128; // nested arrays and objects
};

// Parses text within the limits; the error says which limit was passed or where the text stops
// being JSON. Linear in the text, and no recursion deeper than the limit: a hostile document
// can neither exhaust the stack nor the memory before it is refused.
// `observe`, when given, sees each parse event within the limits (as nlohmann's callback does).
using JsonParseObserver = std::function<void(int depth, Json::parse_event_t event, Json& parsed)>;
std::expected<Json, std::string> parse_json_bounded(std::string_view text, JsonLimits limits = {},
                                                    const JsonParseObserver& observe = {});
} // namespace shell
