#pragma once
// How the updater's HTTP clients must frame bodies and follow redirects, as one table that both
// transports run against the scripted HTTPS server (tests/unit/support/https_server.py): libcurl
// in the unit tests, WinHTTP in the Wine tests. Most answers keep their connection open, as
// release hosts and CDNs do, so a client that waits for the end of the connection instead of
// framing a body by its own head stalls until the low-speed limit fails it.
#include "updater_plugin/http.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace framing_cases {

struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // "{base}" is the server's URL
    std::string body;
    std::optional<std::string> content_length; // instead of the body's real length
    bool chunked = false;
    bool keep_alive = true;
    std::vector<std::size_t> chunks; // the body's pieces, 200 ms apart
};

struct Case {
    const char* what;
    // hops[i] answers "/frame/<case>/<i>"; a redirect names the next one.
    std::vector<Answer> hops;
    int status = 200;                // of the final answer, when the exchange succeeds
    std::optional<std::string> body; // none: the exchange fails
    bool body_error = false;         // it fails while reading the body (else before any head)
    // WinHTTP reads a length its own way and would end the body early: it refuses the body
    // instead (a body error), where curl reads it to the end of the connection.
    bool winhttp_refuses = false;
};

inline Answer redirect(int status, std::string location, std::string body = "",
                       std::optional<std::string> length = std::nullopt) {
    Answer a;
    a.status = status;
    a.headers = {{"Location", std::move(location)}};
    a.body = std::move(body);
    a.content_length = std::move(length);
    return a;
}

inline Answer ok(std::string body, std::optional<std::string> length = std::nullopt) {
    Answer a;
    a.headers = {{"Content-Type", "application/json"}};
    a.body = std::move(body);
    a.content_length = std::move(length);
    return a;
}

inline std::vector<Case> cases() {
    Answer no_length_redirect = redirect(302, "1");
    no_length_redirect.content_length = ""; // no length header at all: see route_json
    Answer more_than_announced = ok("{\"v\":1}trailing bytes", "7");
    Answer chunked_bad_length = ok("{\"chunked\":true}", "1x00");
    chunked_bad_length.chunked = true;
    chunked_bad_length.chunks = {5, 6, 5};
    Answer to_close = ok("{\"to\":\"close\"}", "4x00");
    to_close.keep_alive = false;
    to_close.chunks = {4, 4, 6};
    Answer cut_short = ok("{\"short\"", "50");
    cut_short.keep_alive = false;
    Answer no_content;
    no_content.status = 204;
    return {
        {"302 with Content-Length: 0",
         {redirect(302, "/frame/0/1", "", "0"), ok("{\"v\":1}")},
         200,
         "{\"v\":1}"},
        {"302 with a body and its length, to an absolute URL",
         {redirect(302, "{base}/frame/1/1", "<a>moved</a>"), ok("{\"v\":2}")},
         200,
         "{\"v\":2}"},
        {"301 with a body whose length is no number",
         {redirect(301, "1", "<a>moved</a>", "1x2"), ok("{\"v\":3}")},
         200,
         "{\"v\":3}"},
        {"307 and 308 with no length at all, relative targets",
         {no_length_redirect, redirect(308, "../3/2", "", "0"), ok("{\"v\":4}")},
         200,
         "{\"v\":4}"},
        {"more bytes than the length", {more_than_announced}, 200, "{\"v\":1}"},
        {"chunked, its length header ignored", {chunked_bad_length}, 200, "{\"chunked\":true}"},
        {"a length that is no number runs to the end of the connection",
         {to_close},
         200,
         "{\"to\":\"close\"}",
         false,
         true},
        {"204 has no body", {no_content}, 204, ""},
        {"a body cut short", {cut_short}, 200, std::nullopt, true},
        {"a redirect to plain http", {redirect(302, "http://localhost/x")}, 0, std::nullopt},
        {"a redirect loop", {redirect(302, "0", "", "0")}, 0, std::nullopt},
    };
}

// The route for https_server.py.
inline nlohmann::json route_json(const Answer& a, const std::string& base) {
    nlohmann::json headers = nlohmann::json::array();
    for (auto [name, value] : a.headers) {
        if (auto at = value.find("{base}"); at != std::string::npos) value.replace(at, 6, base);
        headers.push_back({name, value});
    }
    nlohmann::json r = {{"status", a.status},        {"body", a.body},
                        {"headers", headers},        {"chunked", a.chunked},
                        {"chunks", a.chunks},        {"gap_ms", a.chunks.empty() ? 0 : 200},
                        {"keep_alive", a.keep_alive}};
    if (a.content_length && a.content_length->empty())
        r["no_length"] = true;
    else if (a.content_length)
        r["content_length"] = *a.content_length;
    return r;
}

inline std::string path(std::size_t index, std::size_t hop) {
    return "/frame/" + std::to_string(index) + "/" + std::to_string(hop);
}

// Routes every case with `route` (path, route JSON) and checks what http_get makes of it; `url`
// gives the server's URL of a path.
inline void check_cases(const std::function<void(const std::string&, const nlohmann::json&)>& route,
                        const std::function<std::string(const std::string&)>& url,
                        bool winhttp = false) {
    namespace d = shell::detail;
    const auto all = cases();
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t hop = 0; hop < all[i].hops.size(); ++hop)
            route(path(i, hop), route_json(all[i].hops[hop], url("")));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        SCOPED_TRACE(c.what);
        std::string body;
        d::HttpGet get;
        get.url = url(path(i, 0));
        get.on_body = [&](std::span<const std::uint8_t> piece) {
            body.append(piece.begin(), piece.end());
            return true;
        };
        // A client that waits for a connection to end fails here instead of stalling.
        get.limits.low_speed_window = std::chrono::seconds(2);
        auto result = d::http_get(get);
        if (winhttp && c.winhttp_refuses) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().stage, d::HttpError::body) << result.error().text;
        } else if (c.body) {
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(result->status, c.status);
            EXPECT_EQ(body, *c.body);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().stage, c.body_error ? d::HttpError::body : d::HttpError::send)
                << result.error().text;
        }
    }
}

} // namespace framing_cases
