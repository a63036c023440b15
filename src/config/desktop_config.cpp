/*
 * Converts the desktop settings between their record and JSON, and guards the live record with its
 * lock. Decoding is driven by one table of fields per record: decode_record walks the table and
 * stops at the first error, and the windowState entry runs the same decoder on the nested record.
 * Writing has two separate paths, compact text appended member by member in a fixed order and a
 * generic Json value. The live record is copied out or swapped whole under the lock, so no
 * reference to it leaves these functions.
 */
#include "config/desktop_config.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <span>
#include <utility>

namespace korvel {
namespace {

using shell::Json;
using Result = std::expected<void, std::string>;

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + shell::describe_json_value(v) + ", expected " + std::string(expected);
}

Result read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

Result read_string(const Json& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
}

// Only JSON integers: a number written with a fraction or an exponent is a float and fails.
template <class Int> Result read_int(const Json& v, Int& out, std::string_view name) {
    // This test comes first because the conversion at the end would also accept a float such as
    // 1.5 and cut it to 1.
    if (!v.is_number_integer()) return std::unexpected(invalid_type(v, name));
    bool fits = false;
    // The library keeps unsigned and signed integers apart, and each is compared in its own 64-bit
    // type so that nothing wraps before the check. For an i32, 2147483648 fails here because the
    // limit is 2147483647.
    if (v.is_number_unsigned()) {
        fits =
            v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    } else {
        // Negative numbers arrive here, but so do non-negative ones that were stored from a signed
        // C++ integer, as window_state_to_value does with x and y; hence both limits are checked.
        // For a u32, -1 fails against the minimum 0. The casts of the limits to int64_t are exact
        // for Int types up to 32 bits.
        const auto i = v.get<std::int64_t>();
        fits = i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
               i <= static_cast<std::int64_t>(std::numeric_limits<Int>::max());
    }
    if (!fits)
        return std::unexpected("invalid value: " + shell::describe_json_value(v) + ", expected " +
                               std::string(name));
    // The range check above makes this narrowing lossless.
    out = v.get<Int>();
    return {};
}

// One table entry: the JSON key and a plain function pointer that decodes into the record. The
// lambdas in the tables capture nothing, which is what lets them convert to this pointer.
template <class Record> struct Field {
    std::string_view key;
    Result (*read)(const Json&, Record&);
};

// The object form (keys compared byte for byte, unknown ones skipped, every field required) or
// the array form (exactly one element per field, in order).
template <class Record>
std::expected<Record, std::string>
decode_record(const Json& v, std::span<const Field<Record>> fields, std::string_view name) {
    Record record;
    if (v.is_array()) {
        // The exact length is required before any element is read, so the index below stays inside
        // the array. A WindowState array of four elements fails here instead of leaving
        // isMaximised at its default.
        if (v.size() != fields.size())
            return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                                   std::string(name) + " with " + std::to_string(fields.size()) +
                                   " elements");
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (auto r = fields[i].read(v[i], record); !r) return std::unexpected(r.error());
        return record;
    }
    if (!v.is_object()) return std::unexpected(invalid_type(v, name));
    // The table sets the order, not the document, so with several bad or missing fields the error
    // names the first one in table order.
    for (const auto& field : fields) {
        auto it = v.find(field.key);
        if (it == v.end()) return std::unexpected("missing field `" + std::string(field.key) + "`");
        if (auto r = field.read(*it, record); !r) return std::unexpected(r.error());
    }
    return record;
}

// The order of entries is the array form: [-5, 10, 800, 600, false] gives x -5, y 10, width 800,
// height 600 and isMaximised false. Moving an entry changes the meaning of stored arrays.
constexpr Field<WindowState> window_state_fields[] = {
    {"x", [](const Json& v, WindowState& s) { return read_int(v, s.x, "i32"); }},
    {"y", [](const Json& v, WindowState& s) { return read_int(v, s.y, "i32"); }},
    {"width", [](const Json& v, WindowState& s) { return read_int(v, s.width, "u32"); }},
    {"height", [](const Json& v, WindowState& s) { return read_int(v, s.height, "u32"); }},
    {"isMaximised", [](const Json& v, WindowState& s) { return read_bool(v, s.isMaximised); }},
};

// A setting added to DesktopConfig needs an entry here and a line in both
// write_desktop_config_json and desktop_config_to_value. Since every entry is required, a record
// saved before the addition no longer decodes.
constexpr Field<DesktopConfig> desktop_config_fields[] = {
    {"firstLaunch", [](const Json& v, DesktopConfig& c) { return read_bool(v, c.firstLaunch); }},
    {"customFrame", [](const Json& v, DesktopConfig& c) { return read_bool(v, c.customFrame); }},
    {"minimiseToTray",
     [](const Json& v, DesktopConfig& c) { return read_bool(v, c.minimiseToTray); }},
    {"startMinimisedToTray",
     [](const Json& v, DesktopConfig& c) { return read_bool(v, c.startMinimisedToTray); }},
    {"spellchecker", [](const Json& v, DesktopConfig& c) { return read_bool(v, c.spellchecker); }},
    {"hardwareAcceleration",
     [](const Json& v, DesktopConfig& c) { return read_bool(v, c.hardwareAcceleration); }},
    {"gamingMode", [](const Json& v, DesktopConfig& c) { return read_bool(v, c.gamingMode); }},
    {"lastLaunchedDesktopVersion",
     [](const Json& v, DesktopConfig& c) { return read_string(v, c.lastLaunchedDesktopVersion); }},
    {"windowState",
     [](const Json& v, DesktopConfig& c) -> Result {
         // The nested value may be in either form whatever the form of the outer record, because
         // it is decoded from scratch.
         auto s = window_state_from_value(v);
         if (!s) return std::unexpected(s.error());
         c.windowState = *s;
         return {};
     }},
};

void begin_field(std::string& out, std::string_view key, bool first) {
    if (!first) out += ',';
    shell::append_json_string(out, key);
    out += ':';
}

// A broken lock is a broken invariant: end at once, without unwinding.
[[noreturn]] void config_lock_failed() {
    std::fputs("config lock\n", stderr);
    std::abort();
}

// Locking a std::mutex can throw std::system_error, which ends the program here instead of
// reaching the callers. The returned lock is held until the caller's guard goes out of scope.
std::unique_lock<std::mutex> take(LiveDesktopConfig& live) {
    try {
        return std::unique_lock(live.lock);
    } catch (const std::exception&) {
        config_lock_failed();
    }
}

} // namespace

std::expected<WindowState, std::string> window_state_from_value(const Json& value) {
    return decode_record<WindowState>(value, window_state_fields, "struct WindowState");
}

std::expected<DesktopConfig, std::string> desktop_config_from_value(const Json& value) {
    return decode_record<DesktopConfig>(value, desktop_config_fields, "struct DesktopConfig");
}

void write_bool_field(std::string& out, std::string_view key, bool value, bool first) {
    begin_field(out, key, first);
    out += value ? "true" : "false";
}

void write_last_launched_version_field(std::string& out, std::string_view value, bool first) {
    begin_field(out, "lastLaunchedDesktopVersion", first);
    shell::append_json_string(out, value);
}

// The opening member is written by hand without a comma, and isMaximised passes false for first to
// get its own. A default state gives
// "windowState":{"x":0,"y":0,"width":0,"height":0,"isMaximised":false}.
void write_window_state_field(std::string& out, const WindowState& s, bool first) {
    begin_field(out, "windowState", first);
    out += "{\"x\":" + std::to_string(s.x) + ",\"y\":" + std::to_string(s.y) +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height);
    write_bool_field(out, "isMaximised", s.isMaximised, false);
    out += '}';
}

// Exactly one member, the leading one, passes true for first; a second true would drop a comma and
// break the JSON.
void write_desktop_config_json(const DesktopConfig& c, std::string& out) {
    out += '{';
    write_bool_field(out, "firstLaunch", c.firstLaunch, true);
    write_bool_field(out, "customFrame", c.customFrame, false);
    write_bool_field(out, "minimiseToTray", c.minimiseToTray, false);
    write_bool_field(out, "startMinimisedToTray", c.startMinimisedToTray, false);
    write_bool_field(out, "spellchecker", c.spellchecker, false);
    write_bool_field(out, "hardwareAcceleration", c.hardwareAcceleration, false);
    write_bool_field(out, "gamingMode", c.gamingMode, false);
    write_last_launched_version_field(out, c.lastLaunchedDesktopVersion, false);
    write_window_state_field(out, c.windowState, false);
    out += '}';
}

Json window_state_to_value(const WindowState& s) {
    return {{"x", s.x},
            {"y", s.y},
            {"width", s.width},
            {"height", s.height},
            {"isMaximised", s.isMaximised}};
}

// Every inner pair begins with a string, which is why the library builds an object from this list
// and not an array of arrays.
Json desktop_config_to_value(const DesktopConfig& c) {
    return {{"firstLaunch", c.firstLaunch},
            {"customFrame", c.customFrame},
            {"minimiseToTray", c.minimiseToTray},
            {"startMinimisedToTray", c.startMinimisedToTray},
            {"spellchecker", c.spellchecker},
            {"hardwareAcceleration", c.hardwareAcceleration},
            {"gamingMode", c.gamingMode},
            {"lastLaunchedDesktopVersion", c.lastLaunchedDesktopVersion},
            {"windowState", window_state_to_value(c.windowState)}};
}

// The return value is copied before the guard is destroyed, so the caller gets a consistent record
// that later replacements do not touch. A caller that changes this copy and puts it back
// overwrites any replacement made in between, as the two calls lock separately.
DesktopConfig current_desktop_config(LiveDesktopConfig& live) {
    auto guard = take(live);
    return live.value;
}

void replace_desktop_config(LiveDesktopConfig& live, DesktopConfig config) {
    DesktopConfig old;
    {
        // The swap only moves data, which keeps the locked section short, and readers see either
        // the whole old record or the whole new one.
        auto guard = take(live);
        old = std::exchange(live.value, std::move(config));
    } // the old record is dropped outside the lock
}

} // namespace korvel
