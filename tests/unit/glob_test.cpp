#include "acl/glob.h"

#include <gtest/gtest.h>
#include <shell/permissions.h>

namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool match;
};

const Case kCases[] = {
    // Window labels: literal, whole-text, case-sensitive.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main2", false},
    {"main", "mai", false},
    {"main", "", false},
    {"", "", true},
    {"", "x", false},
    // '*': any run, '/' and the empty run included.
    {"*", "", true},
    {"*", "any/thing at all", true},
    {"main-*", "main-", true},
    {"main-*", "main-2", true},
    {"main-*", "xmain-2", false},
    {"a*b*c", "abxbc", true},
    {"a*b*c", "abxbcx", false},
    {"a*b*c", "ac", false},
    {"*a", "aaaa", true},
    {"**", "x/y", true},
    {"mailto:*", "mailto:", true},
    {"mailto:*", "mailto:a@b", true},
    {"https://*", "HTTPS://x", false},
    {"https://*", "https://", true},
    {"https://*", "http://x", false},
    // '?': exactly one character (a code point, not a byte).
    {"m?in", "main", true},
    {"m?in", "min", false},
    {"m?in", "m/in", true},
    {"?", "\xc3\xa9", true},
    {"??", "\xc3\xa9", false},
    // Classes.
    {"[abc]x", "bx", true},
    {"[abc]x", "dx", false},
    {"[!abc]x", "dx", true},
    {"[!abc]x", "ax", false},
    {"[a-c]", "b", true},
    {"[a-c]", "B", false},
    {"[a-]", "-", true},
    {"[]]", "]", true},
    {"[!]]", "]", false},
    {"[!]]", "a", true},
    {"[*]", "*", true},
    {"[*]", "x", false},
    {"[?]", "?", true},
    // No backslash escape.
    {"a\\*", "a\\bc", true},
};

TEST(Glob, MatchesWholeText) {
    for (const auto& c : kCases) {
        // Compilation is asserted first because `*g` has no value to read when it failed; the
        // pattern and the error then name the broken row.
        auto g = shell::acl::compile_glob(c.pattern);
        ASSERT_TRUE(g) << c.pattern << ": " << g.error();
        EXPECT_EQ(shell::acl::glob_matches(*g, c.text), c.match) << c.pattern << " vs " << c.text;
    }
}

TEST(Glob, RefusesBrokenClasses) {
    // A class needs a closing bracket after at least one member: in "[]" the bracket counts as the
    // member, so the class stays open. "[z-a]" is closed but its range runs backwards.
    for (const char* bad : {"[", "[abc", "main[", "[!", "[]", "[z-a]"})
        EXPECT_FALSE(shell::acl::compile_glob(bad)) << bad;
}

// Many stars against a long miss would take exponential time in a backtracking matcher.
TEST(Glob, StarHeavyPatternsStayCheap) {
    auto g = shell::acl::compile_glob("a*a*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(g);
    // With no 'b' in the text, each split of the run among the stars has to be ruled out.
    EXPECT_FALSE(shell::acl::glob_matches(*g, std::string(5000, 'a')));
    EXPECT_TRUE(shell::acl::glob_matches(*g, std::string(5000, 'a') + "b"));
}

// A pattern as long as the text: a matcher whose work is text times pattern would not finish.
TEST(Glob, LongTextsAgainstLongPatterns) {
    std::string pattern = "*";
    for (int i = 0; i < 200000; ++i)
        pattern += "a*";
    auto g = shell::acl::compile_glob(pattern + "b");
    ASSERT_TRUE(g);
    const std::string run(400000, 'a');
    EXPECT_TRUE(shell::acl::glob_matches(*g, run + "b"));
    EXPECT_TRUE(shell::acl::glob_matches(*g, "b" + run + "b"));
    EXPECT_FALSE(shell::acl::glob_matches(*g, run));
    EXPECT_FALSE(shell::acl::glob_matches(*g, std::string(199999, 'a') + "b")); // one 'a' short

    auto url = shell::acl::compile_glob("https://*.example/*?v=[0-9]");
    ASSERT_TRUE(url);
    const std::string host(1 << 20, 'h');
    EXPECT_TRUE(shell::acl::glob_matches(*url, "https://" + host + ".example/" + host + "?v=7"));
    EXPECT_FALSE(shell::acl::glob_matches(*url, "https://" + host + ".example/" + host + "?v=x"));
}

TEST(Glob, LabelPatternKeepsTextAndCompiledForm) {
    auto p = shell::compile_label_pattern("main");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, "main");
    ASSERT_TRUE(p->compiled);
    EXPECT_TRUE(shell::acl::glob_matches(*p->compiled, "main"));
    // An unclosed class fails here too, so no label pattern exists without a compiled form.
    EXPECT_FALSE(shell::compile_label_pattern("[main"));
}

} // namespace
