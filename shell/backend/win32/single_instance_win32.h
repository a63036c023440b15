#pragma once
// One instance per user logon: a named mutex, and a hidden window in the first instance that
// later launches hand their folder and arguments to with WM_COPYDATA.
#include "backend.h"
#include "handle.h"
#include "single_instance.h"

#include <memory>
#include <string>
#include <windows.h>

namespace shell::win32 {

struct HandOverContext {
    std::function<void(std::string payload)> on_message;
};

struct HandOver {
    Handle mutex;
    WindowHandle window;
    ~HandOver(); // destroys the window, then releases the mutex
};

struct InstanceResult {
    detail::InstanceRole role = detail::InstanceRole::first;
    std::unique_ptr<HandOver> held; // first instance only
};

// `payload` is sent as it is (dwData 1543) when a running instance is found. A mutex without a
// window (its holder starts, or quits) is waited for, at most `wait`: this launch then owns the
// mutex or has handed over (role handed_over), and never runs beside the holder.
InstanceResult claim_single_instance(std::string_view identifier, const std::string& payload,
                                     std::function<void(std::string)> on_message,
                                     std::chrono::milliseconds wait = detail::kClaimWait);

// The working folder from GetCurrentDirectoryW, empty when it cannot be read.
std::string current_folder_text();

} // namespace shell::win32
