#include "acl/url_pattern.h"

#include <gtest/gtest.h>
#include <shell/permissions.h>

namespace {

using shell::acl::compile_url_pattern;
using shell::acl::url_pattern_matches;

struct Case {
    const char* pattern;
    const char* url;
    bool match;
};

const Case kCases[] = {
    // The chat origin grants: any https address of the host on its default port.
    {"https://desktop.korvel.example", "https://desktop.korvel.example/", true},
    {"https://desktop.korvel.example", "https://desktop.korvel.example", true},
    {"https://desktop.korvel.example", "https://desktop.korvel.example/a/b?q=1#f", true},
    {"https://desktop.korvel.example", "HTTPS://Desktop.Korvel.Example:443/x", true},
    {"https://desktop.korvel.example", "https://desktop.korvel.example:8443/", false},
    {"https://desktop.korvel.example", "http://desktop.korvel.example/", false},
    {"https://desktop.korvel.example", "https://desktop.korvel.example.evil/", false},
    {"https://desktop.korvel.example", "https://sub.desktop.korvel.example/", false},
    {"https://desktop.korvel.example", "https://user:pw@desktop.korvel.example/", true},
    {"https://desktop.korvel.example/*", "https://desktop.korvel.example/", true},
    {"https://desktop.korvel.example/*", "https://desktop.korvel.example/a/b?q=1#f", true},
    {"https://desktop.korvel.example/*", "https://desktop.korvel.example:8443/a", false},
    {"https://desktop.korvel.example/*", "wss://desktop.korvel.example/", false},
    {"https://desktop.korvel.example/", "https://desktop.korvel.example/deep/path", true},
    // Named segments and wildcards in the pathname.
    {"https://example.com/books/:id", "https://example.com/books/123", true},
    {"https://example.com/books/:id", "https://example.com/books/", false},
    {"https://example.com/books/:id", "https://example.com/books/123/x", false},
    {"https://example.com/books/*", "https://example.com/books/123/x", true},
    {"https://example.com/books/*", "https://example.com/books", false},
    {"https://example.com/*.jpg", "https://example.com/a/b.jpg", true},
    {"https://example.com/*.jpg", "https://example.com/a/b.png", false},
    {"https://example.com/a\\*b", "https://example.com/a*b", true},
    {"https://example.com/a\\*b", "https://example.com/axb", false},
    {"https://example.com/a b", "https://example.com/a%20b", true},
    // Hostname wildcards: '*' crosses dots, a named segment does not.
    {"https://*.example.com", "https://a.example.com/", true},
    {"https://*.example.com", "https://a.b.example.com/", true},
    {"https://*.example.com", "https://example.com/", false},
    {"https://:sub.example.com", "https://a.example.com/", true},
    {"https://:sub.example.com", "https://a.b.example.com/", false},
    // Protocol and port.
    {"*://example.com/*", "ftp://example.com/x", true},
    {"*://example.com/*", "sc://example.com/x", true},
    {"https://example.com:8080/*", "https://example.com:8080/x", true},
    {"https://example.com:8080/*", "https://example.com/x", false},
    {"https://example.com:443/*", "https://example.com/x", true},
    {"https://example.com:*/*", "https://example.com:9/x", true},
    // Search and hash: given ones must match, missing or empty ones are wildcards.
    {"https://example.com/foo?q=1", "https://example.com/foo?q=1", true},
    {"https://example.com/foo?q=1", "https://example.com/foo?q=2", false},
    {"https://example.com/foo?q=1", "https://example.com/foo?q=1#any", true},
    {"https://example.com/foo?", "https://example.com/foo?anything", true},
    {"https://example.com/foo#top", "https://example.com/foo#top", true},
    {"https://example.com/foo#top", "https://example.com/foo#bottom", false},
    {"https://example.com/foo#top", "https://example.com/foo?x#top", true},
    // Credentials given in the pattern.
    {"https://u:p@example.com/*", "https://u:p@example.com/", true},
    {"https://u:p@example.com/*", "https://example.com/", false},
    // Addresses that do not parse never match.
    {"https://desktop.korvel.example", "desktop.korvel.example", false},
    {"*://*", "not a url", false},
};

TEST(UrlPattern, Matches) {
    for (const auto& c : kCases) {
        auto p = compile_url_pattern(c.pattern);
        ASSERT_TRUE(p) << c.pattern << ": " << p.error();
        EXPECT_EQ(url_pattern_matches(*p, std::string_view(c.url)), c.match)
            << c.pattern << " vs " << c.url;
    }
}

TEST(UrlPattern, DefaultsBeforeCompiling) {
    auto p = compile_url_pattern("https://desktop.korvel.example");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->protocol.text, "https");
    EXPECT_EQ(p->hostname.text, "desktop.korvel.example");
    EXPECT_EQ(p->port.text, "");
    EXPECT_EQ(p->pathname.text, "*");
    EXPECT_EQ(p->search.text, "*");
    EXPECT_EQ(p->hash.text, "*");
    auto slash = compile_url_pattern("https://desktop.korvel.example/?#");
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->pathname.text, "*");
    EXPECT_EQ(slash->search.text, "*");
    EXPECT_EQ(slash->hash.text, "*");
    EXPECT_EQ(compile_url_pattern("https://desktop.korvel.example/*")->pathname.text, "/*");
}

TEST(UrlPattern, RefusesWhatItCannotCompile) {
    for (const char* bad :
         {"", "desktop.korvel.example/*", "/path", "://x", "http{s}?://x", "https://x/(\\d+)",
          "https://x/a+", "https://x/:", "https://[::1/", "https://x/a\\"})
        EXPECT_FALSE(compile_url_pattern(bad)) << bad;
}

TEST(UrlPattern, RemoteOriginSharesCompiledForm) {
    auto origin = shell::compile_remote_origin("https://desktop.korvel.example/*");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->pattern_text, "https://desktop.korvel.example/*");
    ASSERT_TRUE(origin->pattern);
    EXPECT_TRUE(url_pattern_matches(*origin->pattern,
                                    std::string_view("https://desktop.korvel.example/x")));
    EXPECT_FALSE(shell::compile_remote_origin("no protocol"));
}

} // namespace
