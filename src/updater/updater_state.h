#pragma once
// What the update manager knows about updates; each field behind its own lock.
#include <mutex>
#include <optional>
#include <string>

namespace korvel {

struct DesktopUpdateProgress {
    std::string status; // "download" or "installing"
    double percent = 0;
    std::optional<std::string> version;
};

struct UpdateInfo {
    std::string version;
};

template <class T> struct Locked {
    std::mutex lock;
    T value{};
};

struct UpdaterState {
    Locked<std::optional<DesktopUpdateProgress>> progress;
    Locked<std::optional<std::string>> ready_version;
    Locked<std::optional<std::string>> available_version;
};

} // namespace korvel
