#pragma once
// The asynchronous task runtime, the clock seam and named threads.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <shell/app.h>
#include <string>

namespace shell {

// Runs fn on a worker thread of the task runtime; nothing waits for it.
void spawn_task(App& app, std::function<void()> fn);

// Runs fn on a thread of its own pool, for work that may block for minutes (network transfers,
// a loop that sleeps): it never takes the workers that spawn_task's page work runs on.
void spawn_blocking_task(App& app, std::function<void()> fn);

// Waits on the calling (worker) thread; goes through the clock seam so tests control it.
void sleep(std::chrono::milliseconds duration);

// Starts a thread with the given name and stack size (reserved, not committed), runs body on
// it and waits for it. Gives body's outcome: true when it ended normally, false when it
// ended abnormally (threw). Fails with the system's error when the thread cannot be created.
std::expected<bool, std::string> spawn_named_thread(const std::string& name, std::size_t stack_size,
                                                    std::function<void()> body);

} // namespace shell
