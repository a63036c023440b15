#pragma once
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
} // namespace shell
