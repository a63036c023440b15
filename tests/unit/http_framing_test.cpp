#include "support/http_framing_cases.h"
#include "support/https_server.h"
#include "updater/http.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace d = shell::detail;

TEST(HttpFraming, EachBodyIsFramedByItsOwnHead) {
    HttpsServer server;
    const auto cases = framing_cases::cases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t hop = 0; hop < cases[i].hops.size(); ++hop)
            server.route_json(framing_cases::path(i, hop),
                              framing_cases::route_json(cases[i].hops[hop], server.url("")));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string body;
        d::HttpGet get;
        get.url = server.url(framing_cases::path(i, 0));
        get.on_body = [&](std::span<const std::uint8_t> piece) {
            body.append(piece.begin(), piece.end());
            return true;
        };
        // A client that waits for a connection to end fails here instead of stalling.
        get.limits.low_speed_window = std::chrono::seconds(2);
        auto result = d::http_get(get);
        if (c.body) {
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(result->status, c.status);
            EXPECT_EQ(body, *c.body);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().stage, c.body_error ? d::HttpError::body : d::HttpError::send)
                << result.error().text;
        }
    }
    // A redirect's target is asked only over https, and a loop ends after ten.
    auto asked = server.request_paths();
    EXPECT_EQ(std::ranges::count(asked, framing_cases::path(cases.size() - 1, 0)),
              d::max_redirects + 1);
}

TEST(HttpFraming, RedirectTargetsResolveAgainstTheAnsweringUrl) {
    const std::string base = "https://a.example:8443/dir/page?q=1";
    const std::pair<const char*, const char*> rows[] = {
        {"https://b.example/x", "https://b.example/x"},
        {"//c.example/y", "https://c.example/y"},
        {"/root", "https://a.example:8443/root"},
        {"next", "https://a.example:8443/dir/next"},
        {"../up", "https://a.example:8443/up"},
        {"?r=2", "https://a.example:8443/dir/page?r=2"},
        {"#frag", "https://a.example:8443/dir/page?q=1"},
        {"http://d.example/", "http://d.example/"}, // resolved; refused by the caller
    };
    for (const auto& [location, expected] : rows)
        EXPECT_EQ(d::resolve_location(base, location).value_or("error"), expected) << location;
}

} // namespace
