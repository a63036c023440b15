#include "single_instance_guard.h"

#include "instance_claim.h"
#include "posix/xdg.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <thread>

namespace shell::gtk {

struct InstanceGuard {
    Claim claim;
    guint watch = 0;
    std::function<void(std::string)> on_message;
    std::function<bool(std::function<void()>)> post;
};

void stop_handovers(InstanceGuard& g) {
    if (g.watch) g_source_remove(g.watch);
    g.watch = 0;
    stop_listening(g.claim);
}

void InstanceGuardDeleter::operator()(InstanceGuard* g) const {
    stop_handovers(*g);
    release_lock(g->claim);
    delete g;
}

namespace {

gboolean on_incoming(gint listen_fd, GIOCondition, gpointer data) {
    auto* g = static_cast<InstanceGuard*>(data);
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // One connection a thread, so a slow or silent sender never stalls the loop.
    if (fd >= 0) std::thread(serve_connection, fd, g->on_message, g->post).detach();
    return G_SOURCE_CONTINUE;
}

} // namespace

InstanceOutcome claim_single_instance(std::string_view identifier, const std::string& payload,
                                      std::function<void(std::string)> on_message,
                                      std::function<bool(std::function<void()>)> post) {
    InstanceOutcome out;
    // Never a folder another user could reach: they would receive every launch's arguments
    // and could make every launch exit.
    auto dir = detail::instance_folder(identifier);
    if (!dir) {
        g_warning("single instance: no private folder (%s); running without hand-over",
                  dir.error().c_str());
        return out;
    }
    auto claim = claim_instance(*dir, identifier, payload);
    switch (claim.role) {
    case ClaimRole::no_lock:
        g_warning("single instance: %s; running without hand-over", claim.note.c_str());
        return out;
    case ClaimRole::unanswered:
        // Running beside the holder would make two clients of one profile.
        g_warning("single instance: another launch holds the lock in %s and took no hand-over "
                  "for %lld ms; this launch ends",
                  dir->c_str(), static_cast<long long>(kClaimWait.count()));
        out.role = detail::InstanceRole::handed_over;
        return out;
    case ClaimRole::handed_over:
        out.role = detail::InstanceRole::handed_over;
        return out;
    case ClaimRole::primary:
        break;
    }
    if (claim.listener.fd < 0)
        g_warning("single instance: %s; later launches cannot hand over", claim.note.c_str());
    else if (!claim.note.empty())
        g_message("single instance: %s", claim.note.c_str());
    out.guard.reset(new InstanceGuard);
    auto& g = *out.guard;
    g.claim = std::move(claim);
    g.on_message = std::move(on_message);
    g.post = std::move(post);
    if (g.claim.listener.fd >= 0)
        g.watch = g_unix_fd_add(g.claim.listener.fd, G_IO_IN, on_incoming, &g);
    return out;
}

} // namespace shell::gtk
