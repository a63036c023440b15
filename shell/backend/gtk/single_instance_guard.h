#pragma once
// The single-instance guard: the claim of instance_claim.h, with the socket served from the loop.
#include "backend.h"

#include <functional>
#include <memory>
#include <string>

namespace shell::gtk {

struct InstanceGuard;
struct InstanceGuardDeleter {
    void operator()(InstanceGuard* guard) const; // stops the hand-overs, then releases the lock
};
using InstanceGuardPtr = std::unique_ptr<InstanceGuard, InstanceGuardDeleter>;

// Stops listening and removes the socket; the lock stays held.
void stop_handovers(InstanceGuard& guard);

struct InstanceOutcome {
    detail::InstanceRole role = detail::InstanceRole::first;
    InstanceGuardPtr guard; // first instance only (empty when the lock could not be made)
};

// post carries a received payload to the main thread.
InstanceOutcome claim_single_instance(std::string_view identifier, const std::string& payload,
                                      std::function<void(std::string)> on_message,
                                      std::function<bool(std::function<void()>)> post);

} // namespace shell::gtk
