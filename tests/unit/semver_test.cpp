/*
 * Checks that versions parse, compare and print as semantic versioning asks, and that malformed
 * text is refused.
 */
#include <gtest/gtest.h>
#include <shell/semver.h>

// Precedence examples of semver.org, each strictly before the next.
TEST(SemVer, PrecedenceFollowsSemverOrg) {
    // Numeric identifiers rank below text ones (alpha.1 before alpha.beta) and compare as numbers,
    // so beta.2 comes before beta.11; a release follows all its pre-releases.
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                           "2.1.0",       "2.1.1"};
    // Compares neighbours in both directions, so an ordering that is not antisymmetric fails as
    // well.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        auto a = shell::parse_semver(chain[i]);
        auto b = shell::parse_semver(chain[i + 1]);
        ASSERT_TRUE(a && b) << chain[i];
        EXPECT_TRUE(shell::semver_compare(*a, *b) < 0) << chain[i] << " < " << chain[i + 1];
        EXPECT_TRUE(shell::semver_compare(*b, *a) > 0);
    }
}

TEST(SemVer, ParsesAndPrintsBack) {
    auto v = shell::parse_semver("1.6.0-korvel.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 6u);
    // The part after the hyphen is split at dots, and numeric pieces stay text.
    EXPECT_EQ(v->pre, (std::vector<std::string>{"korvel", "5"}));
    EXPECT_TRUE(v->build.empty());
    EXPECT_EQ(shell::semver_to_string(*v), "1.6.0-korvel.5");
    EXPECT_EQ(shell::semver_to_string(*shell::parse_semver("1.2.3+b.7")), "1.2.3+b.7");
    EXPECT_TRUE(shell::semver_compare(*shell::parse_semver("1.6.0-korvel.5"),
                                      *shell::parse_semver("1.6.0")) < 0);
}

TEST(SemVer, RejectsMalformed) {
    // Leading zeros are refused in the core and in numeric pre-release parts. The last entry is
    // 2^64, one more than an unsigned 64-bit number can hold.
    for (const char* bad :
         {"", "1.6", "1.6.0.1", "v1.6.0", "01.6.0", "1.6.0-", "1.6.0-01", "1.6.0+", "1..0",
          "1.6.0-a..b", " 1.6.0", "1.6.x", "18446744073709551616.0.0"})
        EXPECT_FALSE(shell::parse_semver(bad)) << bad;
}
