/*
 * Carries a command's answer back to its caller and reads typed arguments out of the request.
 * Copies of a Responder share one State, whose flag lets a single answer through to the sink. The
 * arg_ readers all go through member, which finds the key or builds the error text, and then check
 * the JSON type themselves; they return errors as values, which a command passes on through
 * respond_error.
 */
#include <atomic>
#include <limits>
#include <shell/command.h>

namespace shell {

// Shared by all copies of a Responder, so the destructor runs when the last copy goes. A command
// may therefore keep a copy and answer later, and the fallback error is sent only if none of them
// answered.
struct Responder::State {
    Sink sink;
    std::atomic<bool> done{false};
    ~State() {
        // A page's promise must never hang, whatever the code that held the request did.
        if (!done.load() && sink)
            sink(Answer{false, error_json("the command ended without an answer")});
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void Responder::operator()(Answer answer) const {
    // exchange sets the flag and reads its old value in one step, so of two threads answering at
    // once only one reaches the sink. Later answers are dropped silently. The flag is set before
    // the sink runs, so answered() can be true while the sink is still working.
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->sink) state_->sink(std::move(answer));
}

bool Responder::answered() const {
    return state_ && state_->done.load();
}

namespace {

std::string frame(const CommandRequest& req, std::string_view key, const std::string& detail) {
    return "invalid args `" + std::string(key) + "` for command `" + req.name + "`: " + detail;
}

std::expected<Json, std::string> member(const CommandRequest& req, std::string_view key) {
    // This test must come first: std::get<Json> throws when the payload holds bytes.
    if (std::holds_alternative<Bytes>(req.payload))
        return std::unexpected(frame(req, key,
                                     "command " + req.name + " expected a value for key " +
                                         std::string(key) +
                                         " but the IPC call used a bytes payload"));
    const auto& payload = std::get<Json>(req.payload);
    if (payload.is_object()) {
        // A key that is present with the value null counts as found; the typed readers then refuse
        // it by type.
        if (auto it = payload.find(key); it != payload.end()) return *it;
    }
    return std::unexpected(
        frame(req, key, "command " + req.name + " missing required key " + std::string(key)));
}

} // namespace

std::expected<bool, std::string> arg_bool(const CommandRequest& req, std::string_view key) {
    auto v = member(req, key);
    if (!v) return std::unexpected(v.error());
    if (!v->is_boolean())
        return std::unexpected(
            frame(req, key, "invalid type: " + describe_json_value(*v) + ", expected a boolean"));
    return v->get<bool>();
}

std::expected<std::int32_t, std::string> arg_i32(const CommandRequest& req, std::string_view key) {
    auto v = member(req, key);
    if (!v) return std::unexpected(v.error());
    auto out_of_range = [&](std::string number) {
        return std::unexpected(
            frame(req, key, "invalid value: integer `" + number + "`, expected i32"));
    };
    // The JSON library reports unsigned numbers as integers too, so they are handled first; read
    // as int64, a value above its maximum would turn negative. 2147483647 passes and 2147483648 is
    // refused.
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return out_of_range(std::to_string(n));
        return static_cast<std::int32_t>(n);
    }
    if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
            return out_of_range(std::to_string(n));
        return static_cast<std::int32_t>(n);
    }
    // Reached by fractions as well as by non-numbers: 1.0 is stored as a float and is refused.
    return std::unexpected(
        frame(req, key, "invalid type: " + describe_json_value(*v) + ", expected i32"));
}

std::expected<Json, std::string> arg_json(const CommandRequest& req, std::string_view key) {
    return member(req, key);
}

std::string state_not_managed_text(std::string_view param, std::string_view command) {
    return "state not managed for field `" + std::string(param) + "` on command `" +
           std::string(command) +
           "`. You must call `put_managed_state()` before using this command";
}

void respond_json(const CommandRequest& req, std::string json_text) {
    req.respond(Answer{true, std::move(json_text)});
}

void respond_error(const CommandRequest& req, std::string_view text) {
    req.respond(Answer{false, error_json(text)});
}

std::string error_json(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

} // namespace shell
