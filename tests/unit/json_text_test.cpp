/*
 * Checks the shell's JSON text helpers: appending an escaped string, describing a parsed value in
 * words, and parsing under size and depth limits. The first two run over tables of input and
 * expected text, with Json itself as the second opinion on the escaped output. The limits are
 * tried at the last accepted depth and just past it.
 */
#include <gtest/gtest.h>
#include <shell/json.h>

using shell::Json;

TEST(JsonText, StringEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"plain / slash", R"("plain / slash")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"\x7f \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"\x7f \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Not UTF-8: a stray continuation byte, a cut sequence, an overlong form, a surrogate.
        {"a\x80z", "\"a\xef\xbf\xbdz\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        // The leading x shows that the call appends to what the caller already has instead of
        // replacing it.
        std::string out = "x";
        shell::append_json_string(out, c.in);
        EXPECT_EQ(out, "x" + c.out);
        // Whatever goes in, what comes out is JSON that reads back (as itself when valid UTF-8).
        EXPECT_TRUE(Json::accept(c.out)) << c.out;
    }
    std::string out;
    shell::append_json_string(out, "\"\t\x01");
    EXPECT_EQ(Json::parse(out), "\"\t\x01");
}

// 18446744073709551615 is the largest unsigned 64-bit value, so it comes out right only if it
// passes through neither a signed integer nor a double. The case 1.0 keeps its fraction, which is
// what tells it apart from an integer.
TEST(JsonText, DescribesReceivedValues) {
    struct Case {
        const char* json;
        const char* text;
    } cases[] = {
        {"2", "integer `2`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"2.5", "floating point `2.5`"},
        {"1.0", "floating point `1.0`"},
        {"1e300", "floating point `1e+300`"},
        {R"("x")", R"(string "x")"},
        {R"("a\"b")", R"(string "a\"b")"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"null", "null"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::describe_json_value(Json::parse(c.json)), c.text) << c.json;
}

TEST(JsonText, BoundedParseRefusesDeepAndLargeTexts) {
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) +
               std::string(static_cast<std::size_t>(depth), close);
    };
    const shell::JsonLimits limits{.max_bytes = 1u << 20, .max_depth = 128};
    EXPECT_TRUE(shell::parse_json_bounded(nested(128, '[', ']'), limits));
    std::string objects;
    for (int i = 0; i < 128; ++i)
        objects += "{\"a\":";
    // The loop opened 128 objects, so 128 closing braces make a complete text exactly at the
    // limit.
    objects += "1" + std::string(128, '}');
    EXPECT_TRUE(shell::parse_json_bounded(objects, limits));

    // Arrays and objects count together: one object around 128 arrays is 129 levels. The
    // 200000-deep text has 400000 characters, so the cut at 524288 leaves it whole, and it stays
    // under max_bytes so that depth is what gets reported.
    for (const auto& text : {nested(129, '[', ']'), nested(200000, '[', ']').substr(0, 1u << 19),
                             "{\"a\":" + nested(128, '[', ']') + "}"}) {
        auto parsed = shell::parse_json_bounded(text, limits);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), "JSON nested deeper than 128 levels");
    }
    // One byte over the limit, 1048577 spaces. They hold no value either, so the message checked
    // below shows that size is what was reported.
    auto large = shell::parse_json_bounded(std::string(limits.max_bytes + 1, ' '), limits);
    ASSERT_FALSE(large);
    EXPECT_NE(large.error().find("larger than the limit"), std::string::npos);
    EXPECT_FALSE(shell::parse_json_bounded("{\"a\":", limits));
    EXPECT_EQ(*shell::parse_json_bounded(R"({"b":[1,{"c":null}]})", limits),
              Json::parse(R"({"b":[1,{"c":null}]})"));
}
