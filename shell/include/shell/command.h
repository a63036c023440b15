#pragma once
// Page commands as the shell hands them to the client, and the client's reading and answering
// of them (argument readers with the shell's error texts, the one-time answer).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <shell/app.h>
#include <shell/json.h>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

// An answer: JSON text on success, or an error value (a JSON value, usually a string).
struct Answer {
    bool ok = true;
    std::string json; // JSON text of the value or of the error
};

// Answers a page call exactly once; later calls do nothing. Dropping it unanswered answers
// with an error so that a page's promise never hangs.
class Responder {
  public:
    using Sink = std::function<void(Answer)>;
    Responder() = default;
    explicit Responder(Sink sink);
    void operator()(Answer answer) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CommandRequest {
    std::string name;
    Payload payload = Json::object();
    AppHandle app;            // the application of the calling web view
    std::string window_label; // label of the window holding the calling page
    std::string webview_label;
    std::string url; // the calling page's top-level address
    Responder respond;
};

// Argument readers: the value of `key` in the payload object, or the invocation error text
// "invalid args `key` for command `name`: ..." with the shell's detail.
std::expected<bool, std::string> arg_bool(const CommandRequest& req, std::string_view key);
std::expected<std::int32_t, std::string> arg_i32(const CommandRequest& req, std::string_view key);
std::expected<Json, std::string> arg_json(const CommandRequest& req, std::string_view key);

// The shell's text for a state that was never placed.
std::string state_not_managed_text(std::string_view param, std::string_view command);

// Looks up a managed state for a command input, or the missing-state text.
template <class T>
std::expected<std::shared_ptr<T>, std::string> command_state(const CommandRequest& req,
                                                             std::string_view param) {
    auto value = get_managed_state<T>(*req.app);
    if (!value) return std::unexpected(state_not_managed_text(param, req.name));
    return value;
}

void respond_json(const CommandRequest& req, std::string json_text);
void respond_error(const CommandRequest& req, std::string_view text);
// An error text as a JSON string. Bytes that are not UTF-8 (an error may quote what it could not
// read) become U+FFFD, so the answer always serialises and the page gets the error.
std::string error_json(std::string_view text);

// The shell's answer for a name nobody serves.
std::string command_not_found_text(std::string_view name);

} // namespace shell
