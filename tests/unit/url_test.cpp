#include <gtest/gtest.h>
#include <shell/url.h>

namespace {

struct Case {
    const char* input;
    const char* href; // nullptr: the parser must refuse the input
};

// Absolute-input cases of the WHATWG URL test data (and cases derived the same way), within what
// this parser covers: ASCII hosts only.
const Case kWhatwgCases[] = {
    // Input clean-up.
    {"http://example\t.\norg", "http://example.org/"},
    {"  \t http://example.com  \n", "http://example.com/"},
    {"\x01\x1b\x04\x12 http://example.com/\x1f \x0d ", "http://example.com/"},
    {"HTTP://EXAMPLE.COM/FOO", "http://example.com/FOO"},
    {"http://example.com/foo\tbar", "http://example.com/foobar"},
    // Slashes and backslashes in special URLs.
    {"http:\\\\www.google.com\\foo", "http://www.google.com/foo"},
    {"http:example.com/", "http://example.com/"},
    {"http:/@www.example.com", "http://www.example.com/"},
    {"http://example.com\\\\foo\\\\bar", "http://example.com//foo//bar"},
    {"http://foo.com/\\@", "http://foo.com//@"},
    // Userinfo.
    {"http://user:pass@foo:21/bar;par?b#c", "http://user:pass@foo:21/bar;par?b#c"},
    {"https://test:@test", "https://test@test/"},
    {"https://:@test", "https://test/"},
    {"non-special://test:@test/x", "non-special://test@test/x"},
    {"http://@www.example.com", "http://www.example.com/"},
    {"http://a:b@www.example.com", "http://a:b@www.example.com/"},
    {"http://:b@www.example.com", "http://:b@www.example.com/"},
    {"http://www.@pple.com", "http://www.@pple.com/"},
    {"http://&a:foo(b]c@d:2/", "http://&a:foo(b%5Dc@d:2/"},
    {"http://::@c@d:2", "http://:%3A%40c@d:2/"},
    {"http::@c:29", "http://c:29/"},
    {"http://user:pass@/", nullptr},
    {"http://user@/www.example.com", nullptr},
    {"http://@:www.example.com", nullptr},
    {"http:@:www.example.com", nullptr},
    {"sc://@/", nullptr},
    {"sc://te@s:t@/", nullptr},
    // Ports.
    {"http://foo:80/", "http://foo/"},
    {"http://foo:81/", "http://foo:81/"},
    {"https://foo:443/", "https://foo/"},
    {"ws://foo:80/", "ws://foo/"},
    {"wss://foo:443/", "wss://foo/"},
    {"ftp://foo:21/", "ftp://foo/"},
    {"http://f:/c", "http://f/c"},
    {"http://f:00000000000000/c", "http://f:0/c"},
    {"http://f:00000000000000000000080/c", "http://f/c"},
    {"http://f:65535/c", "http://f:65535/c"},
    {"sc://x:443/", "sc://x:443/"},
    {"http://f:65536/c", nullptr},
    {"http://f:999999/c", nullptr},
    {"http://f:-80/c", nullptr},
    {"http://f:b/c", nullptr},
    {"http://f: /c", nullptr},
    {"http://f:\n/c", "http://f/c"},
    {"sc://:/", nullptr},
    {"sc://:12/", nullptr},
    // Hosts: forbidden code points, percent-decoding.
    {"http://192.168.0.1 hello", nullptr},
    {"https://x x:12", nullptr},
    {"http://%25", nullptr},
    {"http://hello%00", nullptr},
    {"http://%zz%66%a.com", nullptr},
    {"http://ex%61mple.com/", "http://example.com/"},
    {"http://a\x1f"
     "b/",
     nullptr},
    {"sc://a b/", nullptr},
    {"sc://a<b", nullptr},
    {"sc://a>b", nullptr},
    {"sc://a[b/", nullptr},
    {"sc://a\\b/", nullptr},
    {"sc://a]b/", nullptr},
    {"sc://a^b", nullptr},
    {"sc://a|b/", nullptr},
    {"sc://\x1f!\"$&'()*+,-.;=_`{}~/", "sc://%1F!\"$&'()*+,-.;=_`{}~/"},
    {"sc://\xc3\xb1", "sc://%C3%B1"},
    {"sc://%/", "sc://%/"},
    // IPv4 in its number forms.
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://4294967296/", nullptr},
    {"http://0xffffffff/", "http://255.255.255.255/"},
    {"http://0xffffffff1/", nullptr},
    {"http://256.256.256.256/", nullptr},
    {"http://1.2.3.256/", nullptr},
    {"http://192.168.257/", "http://192.168.1.1/"},
    {"http://0300.0250.0000.0001/", "http://192.168.0.1/"},
    {"http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://0x.0x.0", "http://0.0.0.0/"},
    {"http://1.2.3.4./", "http://1.2.3.4/"},
    {"http://1.2.3.4.5/", nullptr},
    {"http://0..0x300/", nullptr},
    {"http://foo.09/", nullptr},
    {"http://0x100.2.3.4/", nullptr},
    {"http://09.2.3.4/", nullptr},
    {"http://foo.0x/", nullptr},
    {"http://1.2.3.08.x/", "http://1.2.3.08.x/"},
    {"sc://1.2.3.4/", "sc://1.2.3.4/"},
    // IPv6.
    {"http://[1:0::]", "http://[1::]/"},
    {"http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/"},
    {"http://[::127.0.0.1]", "http://[::7f00:1]/"},
    {"http://[2001::1]:80", "http://[2001::1]/"},
    {"http://[0:0:0:0:0:0:0:0]", "http://[::]/"},
    {"http://[1:2:0:0:0:0:0:3]/", "http://[1:2::3]/"},
    {"non-special://[1:2:0:0:5:0:0:0]/", "non-special://[1:2:0:0:5::]/"},
    {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
    {"http://[1:2:3:4:5:6:0:8]/", "http://[1:2:3:4:5:6:0:8]/"},
    {"http://[ABCD::EF]/", "http://[abcd::ef]/"},
    {"http://[::1.2.3.]", nullptr},
    {"http://[::1.2.]", nullptr},
    {"http://[::1.2.3.4x]", nullptr},
    {"http://[::1.02.3.4]", nullptr},
    {"http://[::1.2.3.256]", nullptr},
    {"http://[1::2::3]", nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]", nullptr},
    {"http://[1:2:3:4:5:6:7]", nullptr},
    {"http://[:1]", nullptr},
    {"http://[1:]", nullptr},
    {"http://[12345::]", nullptr},
    {"http://[::1", nullptr},
    {"http://[::1]x/", nullptr},
    {"http://[google.com]", nullptr},
    // Paths: dot segments and percent-encoding.
    {"http://example.com/foo/%2e", "http://example.com/foo/"},
    {"http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2"},
    {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar"},
    {"http://example.com////../..", "http://example.com//"},
    {"http://example.com/foo/bar//..", "http://example.com/foo/bar/"},
    {"http://example.com/foo/bar//../..", "http://example.com/foo/"},
    {"http://example.com/foo/../../..", "http://example.com/"},
    {"http://example.com/foo/./", "http://example.com/foo/"},
    {"http://example.com/foo/.", "http://example.com/foo/"},
    {"http://example.com/foo/bar/../ton/../../a", "http://example.com/a"},
    {"http://example.com/foo/%2E%2E/bar", "http://example.com/bar"},
    {"http://example.com/foo/..\\bar", "http://example.com/bar"},
    {"http://example.com/foo\t\xc2\x91%91", "http://example.com/foo%C2%91%91"},
    {"http://example.com/foo%00%51", "http://example.com/foo%00%51"},
    {"http://example.com/(%28:%3A%29)", "http://example.com/(%28:%3A%29)"},
    {"http://example.com/%3A%3a%3C%3c", "http://example.com/%3A%3a%3C%3c"},
    {"http://example.com/foo%", "http://example.com/foo%"},
    {"http://www/foo%2Ehtml", "http://www/foo%2Ehtml"},
    {"http://example.com/\xe4\xbd\xa0\xe5\xa5\xbd", "http://example.com/%E4%BD%A0%E5%A5%BD"},
    {"http://example.com/\xef\xbb\xbf/foo", "http://example.com/%EF%BB%BF/foo"},
    {"http://example.com/a b\"<>`{}", "http://example.com/a%20b%22%3C%3E%60%7B%7D"},
    {"https://x/\x01y", "https://x/%01y"},
    {"non-special:/.//", "non-special:/.//"},
    {"non-special:/..//", "non-special:/.//"},
    {"non-special:/a/..//", "non-special:/.//"},
    {"non-special:/.//path", "non-special:/.//path"},
    {"non-special:/a/..//path", "non-special:/.//path"},
    {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
    {"sc:/a/../b", "sc:/b"},
    {"sc://x/a\\b", "sc://x/a\\b"},
    // Queries and fragments.
    {"http://www.google.com/foo?bar=baz#", "http://www.google.com/foo?bar=baz#"},
    {"http://www.google.com/foo?bar=baz# \xc2\xbb", "http://www.google.com/foo?bar=baz#%20%C2%BB"},
    {"http://x/?a b\"<>'", "http://x/?a%20b%22%3C%3E%27"},
    {"sc://x/?a b'", "sc://x/?a%20b'"},
    {"http://x/?#`", "http://x/?#%60"},
    {"https://x/?\x01y#\x01z", "https://x/?%01y#%01z"},
    {"http://x/a?b?c#d#e", "http://x/a?b?c#d#e"},
    {"http:///x", "http://x/"},
    // Opaque paths.
    {"data:test# \xc2\xbb", "data:test#%20%C2%BB"},
    {"a:\t foo.com", "a: foo.com"},
    {"lolscheme:x x#x x", "lolscheme:x x#x%20x"},
    {"sc:\\../", "sc:\\../"},
    {"sc::a@example.net", "sc::a@example.net"},
    {"javascript:alert(1)", "javascript:alert(1)"},
    {"sc:a\x7f\xc3\xa9", "sc:a%7F%C3%A9"},
    {"sc:", "sc:"},
    // File URLs.
    {"file://localhost/", "file:///"},
    {"file://localhost", "file:///"},
    {"file:///test", "file:///test"},
    {"file://test", "file://test/"},
    {"file://localhost/test", "file:///test"},
    {"file:test", "file:///test"},
    {"file:...", "file:///..."},
    {"file:..", "file:///"},
    {"file:a", "file:///a"},
    {"file:/C|/", "file:///C:/"},
    {"file://C|/", "file:///C:/"},
    {"file:///C:/../..", "file:///C:/"},
    {"file:c:\\foo\\bar.html", "file:///c:/foo/bar.html"},
    {"file:///localhost//cat", "file:///localhost//cat"},
    {"file://localhost////foo", "file://////foo"},
    {"file:\\\\//", "file:////"},
    {"file://spider///", "file://spider///"},
    {"file://localhost//a//../..//", "file://///"},
    {"file://[1::8]/C:/", "file://[1::8]/C:/"},
    {"file://EXAMPLE/x", "file://example/x"},
    {"file://example:1/", nullptr},
    {"file://example:test/", nullptr},
    // No scheme, no base.
    {"", nullptr},
    {"//x/", nullptr},
    {"/x", nullptr},
    {"#frag", nullptr},
    {"1http://x/", nullptr},
    {"http", nullptr},
    {"ht tp://x/", nullptr},
};

TEST(Url, WhatwgCases) {
    for (const auto& c : kWhatwgCases) {
        auto url = shell::parse_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url) << "accepted: " << c.input << " -> " << url->href;
            continue;
        }
        ASSERT_TRUE(url) << c.input << ": " << url.error();
        EXPECT_EQ(url->href, c.href) << c.input;
        // The serialisation is a fixed point of the parser.
        auto again = shell::parse_url(url->href);
        ASSERT_TRUE(again) << url->href;
        EXPECT_EQ(again->href, url->href);
    }
}

TEST(Url, Components) {
    auto u = shell::parse_url("https://us%er:p@ss@Example.COM:8443/a/b?q=1#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->username, "us%er");
    EXPECT_EQ(u->password, "p%40ss");
    EXPECT_EQ(u->host, "example.com");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->path, "/a/b");
    EXPECT_EQ(u->query, "q=1");
    EXPECT_EQ(u->fragment, "top");

    auto q = shell::parse_url("http://x/?#");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->query, "");
    EXPECT_EQ(q->fragment, "");
    auto none = shell::parse_url("http://x/");
    EXPECT_FALSE(none->query);
    EXPECT_FALSE(none->fragment);

    auto d = shell::parse_url("non-special:/.//p");
    EXPECT_EQ(d->path, "//p");
    EXPECT_FALSE(d->host);
}

// The addresses this client itself parses and compares.
TEST(Url, ClientAddresses) {
    struct Expect {
        const char* input;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        const char* path;
        const char* href;
    };
    const Expect cases[] = {
        {"https://desktop.korvel.example",
         "https",
         "desktop.korvel.example",
         {},
         "/",
         "https://desktop.korvel.example/"},
        {"HTTPS://Desktop.Korvel.Example:443/x",
         "https",
         "desktop.korvel.example",
         {},
         "/x",
         "https://desktop.korvel.example/x"},
        {"http://desktop.korvel.example:8080/", "http", "desktop.korvel.example", 8080, "/",
         "http://desktop.korvel.example:8080/"},
        {"mirel://localhost/", "mirel", "localhost", {}, "/", "mirel://localhost/"},
        {"about:blank", "about", {}, {}, "blank", "about:blank"},
        {"data:text/html,x", "data", {}, {}, "text/html,x", "data:text/html,x"},
        {"mailto:a@b", "mailto", {}, {}, "a@b", "mailto:a@b"},
        {"https://desktop.korvel.example/?korvel_reload=1700000000000",
         "https",
         "desktop.korvel.example",
         {},
         "/",
         "https://desktop.korvel.example/?korvel_reload=1700000000000"},
    };
    for (const auto& c : cases) {
        auto u = shell::parse_url(c.input);
        ASSERT_TRUE(u) << c.input << ": " << u.error();
        EXPECT_EQ(u->scheme, c.scheme) << c.input;
        EXPECT_EQ(u->host, c.host) << c.input;
        EXPECT_EQ(u->port, c.port) << c.input;
        EXPECT_EQ(u->path, c.path) << c.input;
        EXPECT_EQ(u->href, c.href) << c.input;
    }
}

TEST(Url, ErrorTexts) {
    EXPECT_EQ(shell::parse_url("desktop.korvel.example/x").error(), "relative URL without a base");
    EXPECT_EQ(shell::parse_url("http://x:70000/").error(), "invalid port number");
    EXPECT_EQ(shell::parse_url("http://?x").error(), "empty host");
    EXPECT_EQ(shell::parse_url("http://[::1/").error(), "invalid IPv6 address");
    EXPECT_EQ(shell::parse_url("http://1.2.3.999/").error(), "invalid IPv4 address");
    EXPECT_EQ(shell::parse_url("http://a<b/").error(), "invalid domain character");
    // Hosts are ASCII-only here: no IDNA mapping.
    EXPECT_EQ(shell::parse_url("http://\xc3\xa9xample.com/").error(),
              "invalid international domain name");
}

TEST(Url, DefaultPorts) {
    EXPECT_EQ(shell::default_port("http"), 80);
    EXPECT_EQ(shell::default_port("https"), 443);
    EXPECT_EQ(shell::default_port("ws"), 80);
    EXPECT_EQ(shell::default_port("wss"), 443);
    EXPECT_EQ(shell::default_port("ftp"), 21);
    EXPECT_FALSE(shell::default_port("file"));
    EXPECT_FALSE(shell::default_port("mirel"));
}

} // namespace
