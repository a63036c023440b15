#pragma once
// Playing a page of the main window against the shell's own command groups.
#include <headless.h>
#include <shell/json.h>
#include <shell/url.h>
#include <shell/window.h>

namespace testing_support {

// The main window as the platform would hold it: 800x600 logical, titled, on the chat origin.
inline shell::Window open_main_window(shell::App& app) {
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

} // namespace testing_support
