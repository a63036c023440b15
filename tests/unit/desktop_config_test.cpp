/*
 * Checks the conversions of DesktopConfig between a stored JSON value, compact text and a JSON
 * value for the store file. Decoding runs from a table: a base text is parsed, edited and decoded,
 * then compared with a changed sample() or searched for a piece of the error. The writers are
 * compared with exact text, and their output is decoded again to show that nothing is lost.
 * sample(), sample_text and sample_array describe one and the same record, so a change to one has
 * to be made in all three.
 */
#include "config/desktop_config.h"
#include "store/store_file.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

using korvel::DesktopConfig;
using shell::Json;

namespace {

// Every field differs from its default, so a field read into the wrong member shows.
DesktopConfig sample() {
    DesktopConfig c;
    c.firstLaunch = false;
    c.customFrame = false;
    c.startMinimisedToTray = true;
    c.spellchecker = false;
    c.gamingMode = false;
    c.lastLaunchedDesktopVersion = "1.6.0";
    // The order is x, y, width, height, isMaximised. The negative x shows that positions are
    // signed, while width and height are not.
    c.windowState = {-5, 7, 800, 600, true};
    return c;
}

// Members stand in the order the compact writer emits them, with no white space, because
// CompactText compares the whole string. A new or moved field changes this text as well.
const char* const sample_text =
    R"({"firstLaunch":false,"customFrame":false,"minimiseToTray":true,"startMinimisedToTray":true,)"
    R"("spellchecker":false,"hardwareAcceleration":true,"gamingMode":false,)"
    R"("lastLaunchedDesktopVersion":"1.6.0",)"
    R"("windowState":{"x":-5,"y":7,"width":800,"height":600,"isMaximised":true}})";

// The same record by position, in the member order of sample_text. Index 7 is the version and
// index 8 the window state, and the edits below rely on those two positions.
const char* const sample_array =
    R"([false,false,true,true,false,true,false,"1.6.0",[-5,7,800,600,true]])";

// Starts from an empty string, so the result is the writer's output and nothing else.
std::string compact(const DesktopConfig& c) {
    std::string out;
    korvel::write_desktop_config_json(c, out);
    return out;
}

} // namespace

// A row with a want function expects decoding to succeed and give sample() with that change; a row
// without one expects an error containing error_part. So [](DesktopConfig&) {} and {} mean
// opposite things: the first is success with an unchanged sample, the second is failure.
TEST(DesktopConfig, DecodesStoredValues) {
    struct Case {
        const char* name;
        const char* base;                         // stored JSON before the edit
        std::function<void(Json&)> edit;          // may be empty
        std::function<void(DesktopConfig&)> want; // expected change of sample(); empty: failure
        // An empty part is found in every string, so a failure row that leaves this out checks
        // only that decoding fails.
        const char* error_part = "";              // for failures: part of the error text
    };
    // The explicit reference return matters: with a deduced type the lambda would return a copy,
    // and the edits made through it would be lost.
    auto ws = [](Json& j) -> Json& { return j["windowState"]; };
    const Case cases[] = {
        {"object", sample_text, {}, [](DesktopConfig&) {}},
        {"extra members skipped", sample_text,
         [&](Json& j) {
             // Unknown members are put at both levels, since the outer record and the window state
             // each have to skip them.
             j["extra"] = Json::parse(R"({"any": [1, null]})");
             ws(j)["extra"] = nullptr;
         },
         [](DesktopConfig&) {}},
        {"array of nine", sample_array, {}, [](DesktopConfig&) {}},
        {"array with window state object", sample_array,
         [](Json& j) {
             // The two forms may be mixed: the outer record is read by position while its last
             // element is read by key.
             j[8] = Json::parse(R"({"x":-5,"y":7,"width":800,"height":600,"isMaximised":true})");
         },
         [](DesktopConfig&) {}},
        {"integer limits", sample_text,
         [&](Json& j) {
             // Both ends of the signed 32-bit range for the position, and both ends of the
             // unsigned one for the size. The failure rows further down go one step past these:
             // -2147483649, 2147483648, -1 and 4294967296.
             ws(j)["x"] = -2147483648LL;
             ws(j)["y"] = 2147483647;
             ws(j)["width"] = 4294967295ULL;
             ws(j)["height"] = 0;
         },
         [](DesktopConfig& c) {
             // The literal 2147483648 does not fit an int, so the lowest value is written as
             // -2147483647 - 1.
             c.windowState = {-2147483647 - 1, 2147483647, 4294967295u, 0, true};
         }},
        {"empty object", "{}", {}, {}, "missing field `firstLaunch`"},
        {"missing gamingMode",
         sample_text,
         [](Json& j) { j.erase("gamingMode"); },
         {},
         "missing field `gamingMode`"},
        {"key letter case counts",
         sample_text,
         [](Json& j) {
             // The value is still there under another spelling, so a lookup that ignored letter
             // case would succeed and fail this row.
             j["FirstLaunch"] = j["firstLaunch"];
             j.erase("firstLaunch");
         },
         {},
         "firstLaunch"},
        {"x 1.5", sample_text, [&](Json& j) { ws(j)["x"] = 1.5; }, {}, "floating point `1.5`"},
        {"x 1.0",
         sample_text,
         [&](Json& j) { ws(j)["x"] = Json::parse("1.0"); },
         {},
         "floating point"},
        {"height 1e2",
         sample_text,
         [&](Json& j) { ws(j)["height"] = Json::parse("1e2"); },
         {},
         "floating"},
        {"width -1", sample_text, [&](Json& j) { ws(j)["width"] = -1; }, {}, "integer `-1`"},
        {"width 4294967296",
         sample_text,
         [&](Json& j) { ws(j)["width"] = 4294967296LL; },
         {},
         "u32"},
        {"x -2147483649", sample_text, [&](Json& j) { ws(j)["x"] = -2147483649LL; }, {}, "i32"},
        {"y 2147483648", sample_text, [&](Json& j) { ws(j)["y"] = 2147483648LL; }, {}, "i32"},
        {"version null",
         sample_text,
         [](Json& j) { j["lastLaunchedDesktopVersion"] = nullptr; },
         {},
         "invalid type: null"},
        {"bool as 1", sample_text, [](Json& j) { j["spellchecker"] = 1; }, {}, "integer `1`"},
        {"bool as text", sample_text, [](Json& j) { j["customFrame"] = "true"; }, {}, "string"},
        {"array of eight",
         sample_array,
         [](Json& j) { j.erase(8); },
         {},
         "invalid length 8, expected struct DesktopConfig with 9 elements"},
        {"array of ten",
         sample_array,
         [](Json& j) { j.push_back(true); },
         {},
         "struct DesktopConfig with 9 elements"},
        {"array element of wrong type", sample_array, [](Json& j) { j[7] = 5; }, {}, "integer `5`"},
        {"number", "5", {}, {}, "expected struct DesktopConfig"},
        {"null", "null", {}, {}, "expected struct DesktopConfig"},
        {"window state of four",
         sample_text,
         [&](Json& j) { ws(j) = Json::parse("[1,2,3,4]"); },
         {},
         "struct WindowState with 5 elements"},
        {"window state text",
         sample_text,
         [&](Json& j) { ws(j) = "s"; },
         {},
         "expected struct WindowState"},
    };
    for (const auto& c : cases) {
        Json stored = Json::parse(c.base);
        // An empty std::function throws when called, so rows without an edit have to be passed
        // over here.
        if (c.edit) c.edit(stored);
        auto got = korvel::desktop_config_from_value(stored);
        if (c.want) {
            // Built anew for each row, so one row's change does not reach the next.
            DesktopConfig want = sample();
            c.want(want);
            // The assertion leaves the test before an empty result is dereferenced below, which
            // also means that later rows are not run.
            ASSERT_TRUE(got) << c.name << ": " << got.error();
            EXPECT_EQ(*got, want) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_NE(got.error().find(c.error_part), std::string::npos)
                << c.name << ": " << got.error();
        }
    }
}

TEST(DesktopConfig, CompactText) {
    DesktopConfig first_start;
    // The other fields keep their defaults, so the expected text also pins down each of those
    // defaults, such as an empty version and a window of 0 by 0.
    first_start.firstLaunch = false;
    EXPECT_EQ(
        compact(first_start),
        R"({"firstLaunch":false,"customFrame":true,"minimiseToTray":true,"startMinimisedToTray":false,)"
        R"("spellchecker":true,"hardwareAcceleration":true,"gamingMode":true,"lastLaunchedDesktopVersion":"",)"
        R"("windowState":{"x":0,"y":0,"width":0,"height":0,"isMaximised":false}})");
    EXPECT_EQ(compact(sample()), sample_text);

    // The last argument decides on the trailing comma: true gives "a":true followed by a comma,
    // false gives "b":false with none. The text is appended after the bracket already in the
    // string.
    std::string out = "[";
    korvel::write_bool_field(out, "a", true, true);
    korvel::write_bool_field(out, "b", false, false);
    EXPECT_EQ(out, R"(["a":true,"b":false)");
}

TEST(DesktopConfig, VersionTextEscapedInBothForms) {
    DesktopConfig c = sample();
    // Covers a quote, a tab, a control character, a slash and a two-byte UTF-8 letter. The slash
    // also ends the \x01 escape, which would go on taking hexadecimal digits.
    c.lastLaunchedDesktopVersion = "a\"b\tc\x01/\xc3\xa9";
    const std::string escaped = R"("a\"b\tc\u0001/)"
                                "\xc3\xa9\"";
    EXPECT_NE(compact(c).find("\"lastLaunchedDesktopVersion\":" + escaped), std::string::npos)
        << compact(c);

    const std::string file =
        shell::detail::store_file_text({{"config", korvel::desktop_config_to_value(c)}});
    // The record sits inside "config", hence four spaces of indentation. A comma follows because
    // minimiseToTray comes next in key order.
    EXPECT_NE(file.find("    \"lastLaunchedDesktopVersion\": " + escaped + ",\n"),
              std::string::npos)
        << file;

    // Both read back to the same record.
    EXPECT_EQ(korvel::desktop_config_from_value(Json::parse(compact(c))), c);
    EXPECT_EQ(korvel::desktop_config_from_value(Json::parse(file)["config"]), c);
}

// The compact text keeps the record's own order with firstLaunch in front, whereas the value form
// is sorted and begins with customFrame.
TEST(DesktopConfig, ValueFormSortsKeysAndDropsUnknownMembers) {
    Json stored = Json::parse(sample_text);
    // Decoding goes through DesktopConfig, which has no place for this member, so it cannot
    // reappear in the value built from it.
    stored["extra"] = 1;
    auto decoded = korvel::desktop_config_from_value(stored);
    ASSERT_TRUE(decoded);
    const Json value = korvel::desktop_config_to_value(*decoded);

    std::vector<std::string> keys, window_keys;
    // The keys are collected in iteration order, so the comparison below checks their order as
    // well as their names.
    for (const auto& [k, v] : value.items())
        keys.push_back(k);
    for (const auto& [k, v] : value["windowState"].items())
        window_keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"customFrame", "firstLaunch", "gamingMode",
                                              "hardwareAcceleration", "lastLaunchedDesktopVersion",
                                              "minimiseToTray", "spellchecker",
                                              "startMinimisedToTray", "windowState"}));
    EXPECT_EQ(window_keys, (std::vector<std::string>{"height", "isMaximised", "width", "x", "y"}));
    // The number has to stay an integer: a floating point 1.0 is refused when read back, as the "x
    // 1.0" row shows.
    EXPECT_TRUE(value["windowState"]["x"].is_number_integer());
    EXPECT_EQ(korvel::desktop_config_from_value(value), *decoded);
}
