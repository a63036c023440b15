// The updater plugin's own page commands. A checked release is kept under a resource id for
// the web view that asked, until it installs it or its page goes away.
#include "app_impl.h"
#include "updater/updater.h"

#include <map>
#include <mutex>
#include <shell/task.h>

namespace shell::detail {
namespace {

// One checked release with a copy of the updater that found it, so a later install verifies
// against the same public key and settings as the check.
struct PendingUpdate {
    Updater updater;
    Update update;
    std::optional<std::vector<std::uint8_t>> package; // after "download"
};

// The lock covers next_rid and by_webview. Commands copy the shared_ptr out under it and then work
// without it, so a long download does not block other lookups.
struct PendingUpdates {
    std::mutex lock;
    // One counter serves all web views and only goes up, so an id is not handed out twice.
    std::int64_t next_rid = 1;
    // By web view label, then resource id.
    std::map<std::string, std::map<std::int64_t, std::shared_ptr<PendingUpdate>>> by_webview;
};

// Returns the table that register_updater_commands stored, so that call has to come first.
std::shared_ptr<PendingUpdates> pending(App& app) {
    return get_managed_state<PendingUpdates>(app);
}

// Looks only among the entries of the web view that sent the request; an id handed to another web
// view is reported as invalid.
std::expected<std::shared_ptr<PendingUpdate>, std::string> find_pending(const CommandRequest& req) {
    auto rid = arg_json(req, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (!rid->is_number_integer())
        return std::unexpected("invalid args `rid` for command `" + req.name +
                               "`: invalid type: " + describe_json_value(*rid) + ", expected u32");
    auto table = pending(*req.app);
    std::lock_guard guard(table->lock);
    // Creates an empty inner table for a web view that has not checked yet, and the lookup below
    // then fails like any unknown id.
    auto& mine = table->by_webview[req.webview_label];
    auto it = mine.find(rid->get<std::int64_t>());
    if (it == mine.end()) return std::unexpected(std::string("resource id is invalid"));
    return it->second;
}

// Progress goes to the page's channel as events, in the order they happen.
void send_channel(App& app, const std::string& webview, std::int64_t channel, Json payload) {
    Json message = {{"kind", "event"}, {"event", "channel"}, {"id", channel}, {"payload", payload}};
    // Serialised before posting, so the posted closure carries plain strings and a handle that
    // keeps the app alive until it has run.
    auto text = message.dump();
    auto handle = app.shared_from_this();
    app.backend->post([handle, webview, text] { handle->backend->send_to_page(webview, text); });
}

// Reports "Started" with the first chunk, not with the request. A 10-byte package arriving as 6
// and 4 gives Started (contentLength 10), Progress 6, Progress 4, Finished; an empty body gives
// Finished alone. contentLength is null when the size is unknown.
std::expected<void, std::string> download(const CommandRequest& req, PendingUpdate& p,
                                          std::int64_t channel) {
    bool started = false;
    auto bytes = update_download(
        p.updater, p.update,
        [&](std::size_t length, std::optional<std::uint64_t> total) {
            if (!started) {
                started = true;
                send_channel(*req.app, req.webview_label, channel,
                             {{"event", "Started"},
                              {"data", {{"contentLength", total ? Json(*total) : Json()}}}});
            }
            send_channel(*req.app, req.webview_label, channel,
                         {{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
        },
        [&] {
            send_channel(*req.app, req.webview_label, channel, {{"event", "Finished"}});
        });
    if (!bytes) return std::unexpected(bytes.error());
    // Reached only on success, so a failed repeat leaves an earlier package in place.
    p.package = std::move(*bytes);
    return {};
}

// Answers the page once on each path: an error, "null" when there is nothing newer, or the release
// with its new resource id.
void check(CommandRequest req) {
    auto updater = updater_build(*req.app);
    if (!updater) return respond_error(req, updater.error());
    auto found = updater_check(*updater);
    if (!found) return respond_error(req, found.error());
    if (!*found) return respond_json(req, "null");
    auto table = pending(*req.app);
    std::int64_t rid = 0;
    {
        // Taken only after the network work is over and held just for the insertion.
        std::lock_guard guard(table->lock);
        rid = table->next_rid++;
        table->by_webview[req.webview_label][rid] =
            std::make_shared<PendingUpdate>(PendingUpdate{*updater, **found, std::nullopt});
    }
    // The table received a copy, so found is still intact and can be read without the lock.
    const Update& u = **found;
    Json answer = {{"rid", rid},
                   {"version", u.version},
                   {"currentVersion", u.current_version},
                   {"date", u.pub_date ? Json(*u.pub_date) : Json()},
                   {"body", u.notes ? Json(*u.notes) : Json()},
                   {"rawJson", u.raw_json}};
    respond_json(req, answer.dump());
}

std::expected<std::int64_t, std::string> channel_id(const CommandRequest& req) {
    auto channel = arg_json(req, "onEvent");
    if (!channel) return std::unexpected(channel.error());
    if (!channel->is_number_integer())
        return std::unexpected("invalid args `onEvent` for command `" + req.name +
                               "`: invalid type: " + describe_json_value(*channel) +
                               ", expected a channel id");
    return channel->get<std::int64_t>();
}

// Both arguments are checked before any network traffic, so a bad channel id costs no download.
void run_download(CommandRequest req, bool then_install) {
    auto p = find_pending(req);
    if (!p) return respond_error(req, p.error());
    auto channel = channel_id(req);
    if (!channel) return respond_error(req, channel.error());
    if (auto done = download(req, **p, *channel); !done) return respond_error(req, done.error());
    if (then_install) {
        // A successful download has just filled package, so the optional holds a value here.
        if (auto installed = update_install(*req.app, (*p)->updater, (*p)->update, *(*p)->package);
            !installed)
            return respond_error(req, installed.error());
    }
    respond_json(req, "null");
}

// Needs an earlier "download" under the same id. The entry and its package stay in the table
// whatever the outcome, so the page can call again.
void install(CommandRequest req) {
    auto p = find_pending(req);
    if (!p) return respond_error(req, p.error());
    if (!(*p)->package) return respond_error(req, "the update has not been downloaded yet");
    if (auto installed = update_install(*req.app, (*p)->updater, (*p)->update, *(*p)->package);
        !installed)
        return respond_error(req, installed.error());
    respond_json(req, "null");
}

// The network work runs on the task runtime; the answer finds its way back by itself.
PluginCommand as_task(std::function<void(CommandRequest)> body) {
    return [body](CommandRequest req) {
        // Bound before req is moved into the closure. Reading req.app in the same call as the move
        // would depend on the order in which arguments are evaluated.
        auto& app = *req.app;
        spawn_task(app, [body, req = std::move(req)] { body(req); });
    };
}

} // namespace

void register_updater_commands(App& app) {
    // Stored before the commands are registered, because their handlers look the table up.
    put_managed_state(app, std::make_shared<PendingUpdates>());
    register_plugin_command(app, "updater", "check", as_task(check));
    register_plugin_command(app, "updater", "download",
                            as_task([](CommandRequest r) { run_download(std::move(r), false); }));
    register_plugin_command(app, "updater", "download_and_install",
                            as_task([](CommandRequest r) { run_download(std::move(r), true); }));
    register_plugin_command(app, "updater", "install", as_task(install));
}

} // namespace shell::detail
