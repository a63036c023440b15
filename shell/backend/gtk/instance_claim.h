#pragma once
// The single-instance claim, without the loop: a lock file "<identifier>-sim" held with flock
// for the whole run and a Unix socket "<identifier>-sic" on which later launches hand over,
// both in one private folder. GTK-free, so the protocol can be tested between threads.
#include "posix/file_io.h"
#include "single_instance.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell::gtk {

using updater::UniqueFd;

using detail::kClaimPoll;
using detail::kClaimWait;
using detail::kHandoverTimeout;

enum class ClaimRole {
    primary,     // this launch holds the lock (and listens, unless that failed)
    handed_over, // the running instance took the payload, or was too busy to answer in time
    unanswered,  // the lock stayed held and nobody took the payload for the whole wait
    no_lock,     // no lock file of ours could be opened or locked: no single instance at all
};

struct Claim {
    ClaimRole role = ClaimRole::no_lock;
    UniqueFd lock;     // primary: held for the run
    UniqueFd listener; // primary: the hand-over socket; none when it could not be made
    std::filesystem::path lock_path, socket_path;
    std::string note; // why there is no lock or no listener, or how the socket is reached
};

// Takes the lock and listens, or hands the payload to the holder. A holder that does not listen
// (starting, or quitting) is waited for, at most `wait`: this launch then holds the lock or has
// handed over, and never runs beside a holder.
Claim claim_instance(const std::filesystem::path& dir, std::string_view identifier,
                     const std::string& payload, std::chrono::milliseconds wait = kClaimWait);

// The primary's end, in this order, so that a launch never finds the lock free while the socket
// still takes hand-overs: stop listening and remove the socket, then give up the lock.
void stop_listening(Claim& claim);
void release_lock(Claim& claim);

// The primary's side of one accepted connection (blocking: run it on a thread of its own): reads
// the frame and has `post` run on_message on the main thread, answering the sender after it; a
// broken frame is answered at once. When `post` refuses, the connection closes unanswered.
void serve_connection(int fd, std::function<void(std::string)> on_message,
                      std::function<bool(std::function<void()>)> post);

} // namespace shell::gtk
