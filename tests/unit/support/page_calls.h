#pragma once
// Playing a page of the main window against the shell's own command groups.
#include "backend.h"
#include "events.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <headless.h>
#include <optional>
#include <shell/json.h>
#include <shell/url.h>
#include <shell/window.h>

namespace testing_support {

// Runs the client with private XDG folders, so no command reaches the user's own files.
struct ClientTest : ::testing::Test {
    TestHome home;
};

// The client's main window; made here (800x600 logical, titled) when the client has none.
inline shell::Window open_main_window(shell::App& app) {
    if (auto w = shell::find_main_window(app, "main")) return *w;
    shell::MainWindowOptions options;
    options.label = "main";
    options.title = "Korvel Chat";
    options.inner_size = {800, 600};
    options.url = *shell::parse_url("https://desktop.korvel.example/");
    return *shell::create_main_window(app, std::move(options));
}

// The answer's value (or error value) as JSON.
inline shell::Json value(const shell::Answer& a) {
    return shell::Json::parse(a.json);
}

// A call from a second web view of the main window (the gate admits it as the main window's).
inline shell::Answer invoke_from_webview(shell::App& app, const std::string& webview,
                                         const std::string& cmd, shell::Json payload) {
    std::optional<shell::Answer> answer;
    shell::detail::PageCall call;
    call.window_label = "main";
    call.webview_label = webview;
    call.url = "https://desktop.korvel.example/";
    call.request = shell::Json{{"id", 1}, {"cmd", cmd}, {"payload", std::move(payload)}}.dump();
    call.reply = [&](std::string message) {
        auto m = shell::Json::parse(message);
        answer = shell::Answer{m["ok"].get<bool>(), m["value"].dump()};
    };
    shell::detail::handle_page_call(app, std::move(call));
    shell::headless::pump_until(app, [&] { return answer.has_value(); });
    return answer.value_or(shell::Answer{false, "\"no answer\""});
}

} // namespace testing_support
