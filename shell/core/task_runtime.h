#pragma once
// A small worker pool: tasks run on a few threads; started on first use.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell::detail {

class TaskRuntime {
  public:
    explicit TaskRuntime(unsigned workers = 4) : workers_wanted_(workers) {}
    ~TaskRuntime() { shutdown(); }
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> fn);
    // Stops taking work; running tasks finish on their own (threads are detached at exit).
    void shutdown();

  private:
    void work();

    unsigned workers_wanted_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;
    bool stopped_ = false;
};

} // namespace shell::detail
