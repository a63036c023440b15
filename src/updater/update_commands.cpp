/*
 * Answers the pages' update commands. Queries read the shared state and reply at once in the
 * dispatcher, while installs and checks run as tasks because they wait on the network. A page
 * check has its own path, since calls that overlap share one run and one answer.
 */
#include "updater/update_commands.h"

#include "updater/install_update.h"
#include "updater/update_check.h"
#include "updater/update_json.h"

#include <expected>
#include <shell/task.h>
#include <shell/updater.h>

namespace korvel {
namespace {

void respond_update_info(const shell::CommandRequest& req,
                         const std::optional<std::string>& version) {
    std::optional<UpdateInfo> info;
    if (version) info = UpdateInfo{*version};
    shell::respond_json(req, write_update_info_json(info));
}

void get_update_available(const shell::CommandRequest& req, UpdaterState& state) {
    std::optional<std::string> version;
    {
        // A version offered by a check wins over one waiting for its restart. The lock is kept
        // while ready_version is read, so available_version cannot change between the two reads;
        // taking the locks in the opposite order elsewhere could deadlock.
        std::lock_guard available(state.available_version.lock);
        version = state.available_version.value;
        // The one nesting: available_version's lock, then ready_version's.
        if (!version) version = read_locked(state.ready_version);
    }
    respond_update_info(req, version);
}

// The answer's JSON, or the error's text.
std::expected<std::string, std::string> run_check(shell::App& app, UpdaterState& state) {
    auto updater = shell::updater_build(app);
    if (!updater) return std::unexpected(updater.error());
    auto found = shell::updater_check(*updater);
    if (!found) return std::unexpected(found.error());
    if (!*found) {
        record_no_release(app, &state, CacheWrite::before_progress);
        return "null";
    }
    // Recorded before the answer is returned, so a page that queries after its reply already sees
    // this version.
    record_release(app, &state, (*found)->version);
    return write_update_info_json(UpdateInfo{(*found)->version});
}

// One check at a time for the pages: later calls join the running one.
void check_update(const shell::CommandRequest& req, const std::shared_ptr<UpdaterState>& state) {
    if (updates_disabled()) return shell::respond_json(req, "null");
    auto& running = state->page_check;
    {
        std::lock_guard guard(running.lock);
        // Read before the push, since the list is never empty after it. Of three overlapping
        // calls, the first finds it empty and starts the task; the other two only add themselves,
        // and all three get the same answer.
        const bool first = running.waiting.empty(); // none waiting: no check runs
        running.waiting.push_back(req);
        if (!first) return;
    }
    shell::spawn_blocking_task(*req.app, req.name, [app = req.app, state] {
        // Runs without the lock, so later calls can still join while the check is under way.
        const auto answer = run_check(*app, *state);
        std::vector<shell::CommandRequest> waiting;
        {
            std::lock_guard guard(state->page_check.lock);
            // Emptying the list is what marks the check as finished: the next call finds it empty
            // and starts a new one. The replies are sent after the lock is released, so they do
            // not hold up new calls.
            waiting.swap(state->page_check.waiting);
        }
        for (const auto& r : waiting) {
            if (answer)
                shell::respond_json(r, *answer);
            else
                shell::respond_error(r, answer.error());
        }
    });
}

void install(const shell::CommandRequest& req, UpdaterState& state) {
    auto done = install_update(*req.app, state);
    if (!done) return shell::respond_error(req, done.error());
    shell::respond_json(req, "null");
}

using Body = void (*)(const shell::CommandRequest&, UpdaterState&);

struct UpdateCommand {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    Body body;
    bool task; // runs on the task runtime rather than in the dispatcher
};

constexpr UpdateCommand commands[] = {
    {"get_update_available", get_update_available, false},
    {"get_desktop_update",
     [](const shell::CommandRequest& req, UpdaterState& state) {
         respond_update_info(req, read_locked(state.ready_version));
     },
     false},
    {"get_desktop_update_progress",
     [](const shell::CommandRequest& req, UpdaterState& state) {
         shell::respond_json(req, write_progress_json(read_locked(state.progress)));
     },
     false},
    {"install_desktop_update", install, true},
    {"download_and_install_update", install, true},
    {"quit_and_install", install, true},
};

} // namespace

bool serve_update_command(shell::CommandRequest& request) {
    const UpdateCommand* command = nullptr;
    for (const auto& c : commands)
        if (c.name == request.name) command = &c;
    // "check_update" is not in the table: later calls join the running check.
    const bool check = request.name == "check_update";
    // An unknown name is left unanswered for the caller to handle. Once a name is recognised the
    // result is true, even when the answer is an error.
    if (!command && !check) return false;
    auto state = shell::command_state<UpdaterState>(request, "state");
    if (!state) {
        shell::respond_error(request, state.error());
        return true;
    }
    if (check) {
        check_update(request, *state);
        return true;
    }
    // command is not null here: the only name that gets this far without a table entry is
    // "check_update", which has already returned.
    if (!command->task) {
        command->body(request, **state);
        return true;
    }
    // The task can outlive this call, so it takes its own copy of the request and a share of the
    // state instead of references.
    shell::spawn_blocking_task(
        *request.app, request.name,
        [req = request, body = command->body, s = *state] { body(req, *s); });
    return true;
}

} // namespace korvel
