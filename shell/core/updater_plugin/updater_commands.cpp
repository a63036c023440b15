// The updater plugin's own page commands. A checked release is kept in the page's resource
// table until that page goes away. Its downloaded package is one file, written once: an install
// verifies and installs that very file, a later download makes a new one, and it is removed
// once an install has used it (or the page has gone). Downloads and installs take the client's
// one install claim, so none of them overlaps another.
#include "app_impl.h"
#include "page/page_resources.h"
#include "updater_plugin/updater_internal.h"

#include <mutex>
#include <shell/task.h>

namespace shell::detail {
namespace {

constexpr const char* resource_kind = "updater-update";

struct PendingUpdate {
    Updater updater;
    Update update;
    std::mutex lock;       // guards the member below
    UpdatePackage package; // after "download"
};

std::expected<std::shared_ptr<PendingUpdate>, std::string> find_pending(const CommandRequest& req) {
    auto rid = arg_json(req, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (!rid->is_number_integer())
        return std::unexpected("invalid args `rid` for command `" + req.name +
                               "`: invalid type: " + describe_json_value(*rid) + ", expected u32");
    std::shared_ptr<PendingUpdate> found;
    if (rid->is_number_unsigned() && rid->get<std::uint64_t>() <= 0xFFFFFFFFu)
        found = resource_get<PendingUpdate>(*req.app, req.webview_label,
                                            static_cast<ResourceId>(rid->get<std::uint64_t>()),
                                            resource_kind);
    if (!found) return std::unexpected(std::string("resource id is invalid"));
    return found;
}

// Progress goes to the page's channel as events, in the order they happen.
void send_channel(App& app, const std::string& webview, std::int64_t channel, Json payload) {
    Json message = {{"kind", "event"}, {"event", "channel"}, {"id", channel}, {"payload", payload}};
    auto text = message.dump();
    auto handle = app.shared_from_this();
    app.backend->post([handle, webview, text] { handle->backend->send_to_page(webview, text); });
}

std::expected<UpdatePackage, std::string> download(const CommandRequest& req, PendingUpdate& p,
                                                   std::int64_t channel) {
    bool started = false;
    auto package = update_download(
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
    if (!package) return package;
    std::lock_guard guard(p.lock);
    p.package = *package;
    return package;
}

// Installs `package` (the pending one when none is given), then lets the pending file go,
// whatever the outcome.
std::expected<void, std::string> install_package(const CommandRequest& req, PendingUpdate& p,
                                                 UpdatePackage package) {
    {
        std::lock_guard guard(p.lock);
        if (!package.file) package = p.package;
        p.package = {};
    }
    return update_install(*req.app, p.updater, p.update, package);
}

void check(CommandRequest req) {
    auto updater = updater_build(*req.app);
    if (!updater) return respond_error(req, updater.error());
    auto found = updater_check(*updater);
    if (!found) return respond_error(req, found.error());
    if (!*found) return respond_json(req, "null");
    auto pending = std::make_shared<PendingUpdate>();
    pending->updater = *updater;
    pending->update = **found;
    const ResourceId rid = resource_add(*req.app, req.webview_label, pending, resource_kind);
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

using Outcome = std::expected<void, std::string>;

Outcome download_update(const CommandRequest& req, bool then_install) {
    auto p = find_pending(req);
    if (!p) return std::unexpected(p.error());
    auto channel = channel_id(req);
    if (!channel) return std::unexpected(channel.error());
    auto claim = claim_update_install(*req.app);
    if (!claim) return std::unexpected(std::string(busy_install_text));
    auto package = download(req, **p, *channel);
    if (!package) return std::unexpected(package.error());
    if (then_install) return install_package(req, **p, *package);
    return {};
}

Outcome install_update(const CommandRequest& req) {
    auto p = find_pending(req);
    if (!p) return std::unexpected(p.error());
    auto claim = claim_update_install(*req.app);
    if (!claim) return std::unexpected(std::string(busy_install_text));
    return install_package(req, **p, {});
}

// The page hears the answer only once the step has let go of the install claim and of the
// update's resource, so what it does next (install, close the page) finds both free.
void respond_outcome(const CommandRequest& req, const Outcome& done) {
    if (!done) return respond_error(req, done.error());
    respond_json(req, "null");
}

// The network work runs on the blocking pool; the answer finds its way back by itself.
PluginCommand as_task(std::function<void(CommandRequest)> body) {
    return [body](CommandRequest req) {
        auto& app = *req.app;
        auto name = req.name;
        spawn_blocking_task(app, std::move(name), [body, req = std::move(req)] { body(req); });
    };
}

} // namespace

void register_updater_commands(App& app) {
    register_plugin_command(app, "updater", "check", as_task(check));
    register_plugin_command(app, "updater", "download", as_task([](CommandRequest r) {
                                respond_outcome(r, download_update(r, false));
                            }));
    register_plugin_command(app, "updater", "download_and_install", as_task([](CommandRequest r) {
                                respond_outcome(r, download_update(r, true));
                            }));
    register_plugin_command(app, "updater", "install", as_task([](CommandRequest r) {
                                respond_outcome(r, install_update(r));
                            }));
}

} // namespace shell::detail
