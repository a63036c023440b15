#pragma once
// The asynchronous task runtime, the clock seam and named threads.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <shell/app.h>
#include <string>

namespace shell {

// Runs fn on a worker thread of the task runtime; nothing waits for it. `name` tells which task
// it is when it ends with an exception (reported to stderr and the application's log hook).
// When the application ends, its tasks are told to stop (see sleep) and waited for a short
// while; none outlives the application.
void spawn_task(App& app, std::string name, std::function<void()> fn);

// Runs fn on a thread of its own pool, for work that may block for minutes (network transfers,
// a loop that sleeps): it never takes the workers that spawn_task's page work runs on.
void spawn_blocking_task(App& app, std::string name, std::function<void()> fn);

// Waits on the calling thread; goes through the clock seam so tests control it. A task's wait
// ends early when its application ends: false then, true when the whole time has passed.
bool sleep(std::chrono::milliseconds duration);

// Starts a thread with the given name and stack size (reserved, not committed), runs body on
// it and waits for it. Gives body's outcome: true when it ended normally, false when it
// ended abnormally (threw). Fails with the system's error when the thread cannot be created.
std::expected<bool, std::string> spawn_named_thread(const std::string& name, std::size_t stack_size,
                                                    std::function<void()> body);

} // namespace shell
