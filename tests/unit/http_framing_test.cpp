#include "support/http_framing_cases.h"
#include "support/https_server.h"
#include "updater_plugin/http.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace d = shell::detail;

TEST(HttpFraming, EachBodyIsFramedByItsOwnHead) {
    HttpsServer server;
    framing_cases::check_cases(
        [&](const std::string& path, const shell::Json& route) { server.route_json(path, route); },
        [&](const std::string& path) { return server.url(path); });
    // A loop ends after ten redirects.
    const auto loop = framing_cases::path(framing_cases::cases().size() - 1, 0);
    EXPECT_EQ(std::ranges::count(server.request_paths(), loop), d::max_redirects + 1);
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
