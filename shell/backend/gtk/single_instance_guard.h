#pragma once
// The single-instance guard: a lock file "<identifier>-sim" held with flock for the whole run,
// and a Unix socket "<identifier>-sic" on which later launches hand over, both in the runtime
// folder.
#include "backend.h"

#include <functional>
#include <memory>
#include <string>

namespace shell::gtk {

struct InstanceGuard;
struct InstanceGuardDeleter {
    void operator()(InstanceGuard* guard) const; // stops listening, unlinks, releases the lock
};
using InstanceGuardPtr = std::unique_ptr<InstanceGuard, InstanceGuardDeleter>;

struct InstanceOutcome {
    detail::InstanceRole role = detail::InstanceRole::first;
    InstanceGuardPtr guard; // first instance only (empty when the lock could not be made)
};

// post carries a received payload to the main thread.
InstanceOutcome claim_single_instance(std::string_view identifier, const std::string& payload,
                                      std::function<void(std::string)> on_message,
                                      std::function<bool(std::function<void()>)> post);

} // namespace shell::gtk
