#pragma once
// Helpers for tests of the client's page commands and events on the headless backend.
#include "lib/dispatcher.h"
#include "lib/setup.h"
#include "support/test_app.h"

#include <functional>
#include <optional>
#include <shell/command.h>
#include <shell/window.h>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A responder for a test that runs on the main thread: an answer given on a task's thread
// reaches `sink` on the main thread, where the test reads it while it pumps the loop.
inline shell::Responder main_thread_responder(shell::App& app,
                                              std::function<void(shell::Answer)> sink) {
    const auto main = std::this_thread::get_id();
    return shell::Responder([&app, main, sink = std::move(sink)](shell::Answer a) {
        if (std::this_thread::get_id() == main) return sink(std::move(a));
        shell::headless::post(app, [sink, a = std::move(a)] { sink(a); });
    });
}

// A command as the shell hands it to the client, with any payload (bytes included); the shell's
// not-found answer when the client does not serve the name. Waits for task answers.
inline shell::Answer call_command_with(shell::App& app, std::string name, shell::Payload payload) {
    auto answer = std::make_shared<std::optional<shell::Answer>>();
    shell::CommandRequest req;
    req.name = name;
    req.payload = std::move(payload);
    req.app = shell::app_handle(app);
    req.window_label = req.webview_label = "main";
    req.respond = main_thread_responder(app, [answer](shell::Answer a) { *answer = std::move(a); });
    if (!korvel::invoke_handler(std::move(req)))
        return {false, shell::Json(shell::command_not_found_text(name)).dump()};
    shell::headless::pump_until(app, [&] { return answer->has_value(); });
    return answer->value_or(shell::Answer{false, "\"no answer\""});
}

inline shell::Answer call_command(shell::App& app, std::string name,
                                  shell::Json payload = shell::Json::object()) {
    return call_command_with(app, std::move(name), std::move(payload));
}

inline shell::WindowEvent window_event(shell::WindowEventKind kind, bool focused = false) {
    shell::WindowEvent e;
    e.kind = kind;
    e.focused = focused;
    return e;
}

// The text of an error answer, or the JSON text of a success.
inline std::string answer_text(const shell::Answer& a) {
    auto v = shell::Json::parse(a.json);
    return !a.ok && v.is_string() ? v.get<std::string>() : a.json;
}

inline std::vector<std::string> event_payloads(shell::App& app, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : shell::headless::recorder(app).events)
        if (e.name == name) out.push_back(e.payload);
    return out;
}

inline std::vector<std::string> event_names(shell::App& app) {
    std::vector<std::string> out;
    for (const auto& e : shell::headless::recorder(app).events)
        out.push_back(e.name);
    return out;
}

// Runs the client with `before` applied to the application just ahead of setup (to inject
// failures), keeping setup's own result in `result` instead of ending the process on failure.
inline int run_client_with_setup(const std::function<void(shell::App&)>& body,
                                 const std::function<void(shell::App&)>& before,
                                 std::expected<void, std::string>* result = nullptr) {
    return run_client(body, [before, result](shell::Builder& b) {
        b.setup_hook = [before,
                        result](const shell::AppHandle& app) -> std::expected<void, std::string> {
            if (before) before(*app);
            auto r = korvel::setup_app(app);
            if (result) *result = r;
            return {};
        };
    });
}

} // namespace testing_support
