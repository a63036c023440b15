#pragma once
// A local HTTPS server for the updater tests: its own CA, scripted answers per path and a log
// of the requests it received.
#include "support/test_app.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shell/command.h>
#include <shell/json.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testing_support {

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> body_file; // instead of body; sent fast when it is sparse
    std::vector<std::size_t> chunks;      // sizes sent one by one, gap_ms apart
    int gap_ms = 0;
    bool chunked = false;                      // chunked transfer coding
    std::optional<std::string> content_length; // this header instead of the real length
    int stall_ms = 0;                          // silence before the response head
    int head_gap_ms = 0;                       // the head trickles, one byte per gap
    bool keep_alive = false;                   // the connection stays open after the answer
};

struct HttpsServer {
    TempDir dir;
    pid_t pid = -1;
    int port = 0;

    // Starts the server and trusts its CA for the updater's requests.
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string url(const std::string& path) const;
    void route(const std::string& path, const Reply& reply);
    // A route as https_server.py reads it.
    void route_json(const std::string& path, const shell::Json& route);
    // The requests so far: {"path":..., "headers":{...}}, in order.
    std::vector<shell::Json> requests() const;
    std::vector<std::string> request_paths() const;

  private:
    shell::Json routes_ = shell::Json::object();
};

// A JSON answer, and a plain one.
Reply json_reply(const shell::Json& body, int status = 200);
Reply text_reply(int status, std::string body = "", std::string content_type = "text/plain");

// A minisign key pair made with the minisign tool, and signatures of files.
struct SigningKey {
    TempDir dir;
    std::string pubkey_b64; // the updater's "pubkey" setting
    SigningKey();
    // The base64 of the .minisig file for `file`.
    std::string sign(const std::string& file, const std::string& trusted_comment,
                     bool legacy = false) const;
};

std::string base64(const std::string& bytes);

// Runs the client as run_client does, with these "updater" plugin settings in its context.
int run_client_with_updater(const shell::Json& updater_settings,
                            const std::function<void(shell::App&)>& body);

// The "main" window the pages of an updater test live in, made when setup has not made it.
// True when it is there.
bool ensure_main_window(shell::App& app);

// Serves one of the update page commands as the dispatcher would and waits for the answer
// (main thread, loop running).
shell::Answer call_update_command(shell::App& app, const std::string& name);

// The same in two halves, for commands that run side by side.
struct AnswerSlot {
    std::mutex lock;
    std::optional<shell::Answer> answer;
};
std::shared_ptr<AnswerSlot> start_update_command(shell::App& app, const std::string& name);
shell::Answer await_answer(shell::App& app, AnswerSlot& slot,
                           std::chrono::seconds limit = std::chrono::seconds(20));

} // namespace testing_support
