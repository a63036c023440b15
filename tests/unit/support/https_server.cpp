/*
 * Runs a Python HTTPS server as a child process and drives the updater against it from headless
 * tests. Parent and child share one temporary folder: the child writes the port and the request
 * log there, the parent the routes. Signing keys come from the minisign command line tool, run
 * through the shell. Update commands are started on the running app, and their answers land in a
 * shared slot that the event loop is pumped for.
 */
#include "support/https_server.h"

#include "app_context.h"
#include "lib/run.h"
#include "updater/update_commands.h"
#include "updater_plugin/http.h"
#include "updater_plugin/minisign.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <headless.h>
#include <mutex>
#include <shell/url.h>
#include <shell/window.h>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

HttpsServer::HttpsServer() {
    std::string script = std::string(KORVEL_SOURCE_DIR) + "/tests/unit/support/https_server.py";
    std::string folder = dir.path.string();
    // Both strings are built before the fork, so the child only has to exec, or leave through
    // _exit without running the parent's exit handlers.
    pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), nullptr);
        ::_exit(127);
    }
    auto port_file = dir.path / "port";
    // Polls for up to 1000 * 10 ms, about 10 seconds. A child that could not exec is noticed only
    // here, by the port file staying absent.
    for (int i = 0; i < 1000 && !std::filesystem::exists(port_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(port_file)) throw std::runtime_error("https server did not start");
    port = std::stoi(read_file(port_file));
    shell::detail::set_updater_test_ca((dir.path / "ca.pem").string());
    write_file(dir.path / "routes.json", "{}");
}

HttpsServer::~HttpsServer() {
    // The CA override outlives single requests, so it is cleared here. Waiting for the child reaps
    // it before the dir member, and with it the shared folder, is destroyed.
    shell::detail::set_updater_test_ca(std::nullopt);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port) + path;
}

void HttpsServer::route(const std::string& path, const Reply& reply) {
    shell::Json r = {{"status", reply.status},           {"body", reply.body},
                     {"gap_ms", reply.gap_ms},           {"chunked", reply.chunked},
                     {"stall_ms", reply.stall_ms},       {"chunks", reply.chunks},
                     {"head_gap_ms", reply.head_gap_ms}, {"keep_alive", reply.keep_alive},
                     {"headers", shell::Json::array()}};
    for (const auto& [name, value] : reply.headers)
        r["headers"].push_back({name, value});
    // These two keys are left out when unset, so a route without them differs from one with an
    // empty value.
    if (reply.body_file) r["body_file"] = *reply.body_file;
    if (reply.content_length) r["content_length"] = *reply.content_length;
    route_json(path, r);
}

void HttpsServer::route_json(const std::string& path, const shell::Json& r) {
    // Routes add up over calls and a repeated path replaces its old answer; the file is rewritten
    // whole each time.
    routes_[path] = r;
    auto tmp = dir.path / "routes.json.tmp";
    write_file(tmp, routes_.dump());
    // A rename within one folder is atomic, so a reader sees the old table or the new one, never
    // half of it.
    std::filesystem::rename(tmp, dir.path / "routes.json");
}

std::vector<shell::Json> HttpsServer::requests() const {
    std::vector<shell::Json> out;
    std::istringstream lines(read_file(dir.path / "requests.log"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(shell::Json::parse(line));
    return out;
}

std::vector<std::string> HttpsServer::request_paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests())
        out.push_back(r["path"].get<std::string>());
    return out;
}

Reply json_reply(const shell::Json& body, int status) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    return r;
}

Reply text_reply(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(content_type)}};
    r.body = std::move(body);
    return r;
}

namespace {
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}
} // namespace

std::string base64(const std::string& bytes) {
    return shell::updater::base64_encode(bytes);
}

SigningKey::SigningKey() {
    std::string d = dir.path.string();
    // -W makes a key without a password, so neither this call nor a later signature stops at a
    // prompt.
    run("minisign -G -W -f -p '" + d + "/key.pub' -s '" + d + "/key.sec' > /dev/null");
    pubkey_b64 = base64(read_file(dir.path / "key.pub"));
}

std::string SigningKey::sign(const std::string& file, const std::string& trusted_comment,
                             bool legacy) const {
    std::string d = dir.path.string();
    // The paths and the trusted comment stand in single quotes and must not contain one. Each call
    // reuses out.minisig, so its content is read back at once.
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + d + "/key.sec' -x '" + d +
        "/out.minisig' -t '" + trusted_comment + "' -m '" + file + "' > /dev/null");
    return base64(read_file(dir.path / "out.minisig"));
}

int run_client_with_updater(const shell::Json& updater_settings,
                            const std::function<void(shell::App&)>& body) {
    auto context = korvel::build_app_context({});
    context.config.plugin_settings["updater"] = updater_settings;
    auto app = shell::build_app(korvel::configure_builder(), std::move(context));
    if (!app) return -1;
    // Posted before the loop starts, so the body runs inside it and the exit that follows ends the
    // loop.
    shell::headless::post(**app, [&] {
        body(**app);
        shell::exit_app(**app, 0);
    });
    return shell::run_event_loop(*app);
}

bool ensure_main_window(shell::App& app) {
    if (shell::find_main_window(app, "main")) return true;
    shell::MainWindowOptions options;
    options.label = "main";
    options.url = *shell::parse_url("https://desktop.korvel.example");
    return shell::create_main_window(app, options).has_value();
}

std::shared_ptr<AnswerSlot> start_update_command(shell::App& app, const std::string& name) {
    auto slot = std::make_shared<AnswerSlot>();
    shell::CommandRequest req;
    req.name = name;
    req.app = shell::app_handle(app);
    req.window_label = req.webview_label = "main";
    req.url = "https://desktop.korvel.example/";
    // The responder shares ownership of the slot, so an answer arriving after the waiter gave up
    // still has somewhere to go.
    req.respond = shell::Responder([slot](shell::Answer a) {
        std::lock_guard guard(slot->lock);
        slot->answer = std::move(a);
    });
    // Filling the slot here lets the waiter return at once instead of running into its limit.
    if (!korvel::serve_update_command(req)) slot->answer = shell::Answer{false, "\"not served\""};
    return slot;
}

shell::Answer await_answer(shell::App& app, AnswerSlot& slot, std::chrono::seconds limit) {
    // The lock is held only for each check, so the responder can take it while the loop is pumped.
    auto done = [&] {
        std::lock_guard guard(slot.lock);
        return slot.answer.has_value();
    };
    if (!shell::headless::pump_until(app, done, limit)) return {false, "\"no answer\""};
    std::lock_guard guard(slot.lock);
    return *slot.answer;
}

shell::Answer call_update_command(shell::App& app, const std::string& name) {
    return await_answer(app, *start_update_command(app, name));
}

} // namespace testing_support
