#pragma once
// What the update manager knows about updates; each field behind its own lock.
#include <mutex>
#include <optional>
#include <shell/command.h>
#include <string>
#include <vector>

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

// Each lock is held only to copy a whole value in or out.
template <class T> T read_locked(Locked<T>& field) {
    std::lock_guard guard(field.lock);
    return field.value;
}
template <class T> void write_locked(Locked<T>& field, T value) {
    std::lock_guard guard(field.lock);
    field.value = std::move(value);
}

// The fields are independent; the one nesting allowed is available_version's lock, then
// ready_version's (the available-update query).
struct UpdaterState {
    Locked<std::optional<DesktopUpdateProgress>> progress;
    Locked<std::optional<std::string>> ready_version;
    Locked<std::optional<std::string>> available_version;

    // Not part of what the state tells: the page's check in flight. A "check_update" that
    // arrives while it runs waits for it (holding no thread) and gets its answer.
    struct PageCheck {
        std::mutex lock;
        std::vector<shell::CommandRequest> waiting; // none while no page check runs
    } page_check;
};

} // namespace korvel
