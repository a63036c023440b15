#pragma once
// One instance per user logon: a named mutex, and a hidden window in the first instance that
// later launches hand their folder and arguments to with WM_COPYDATA.
#include "backend.h"
#include "handle.h"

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
    ~HandOver();
};

struct InstanceResult {
    detail::InstanceRole role = detail::InstanceRole::first;
    std::unique_ptr<HandOver> held; // first instance only
};

// `payload` is sent as it is (dwData 1543) when a running instance is found.
InstanceResult claim_single_instance(std::string_view identifier, const std::string& payload,
                                     std::function<void(std::string)> on_message);

// The working folder from GetCurrentDirectoryW, empty when it cannot be read.
std::string current_folder_text();

} // namespace shell::win32
