#pragma once
// A worker pool: tasks run on a few threads, started as work arrives.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shell::detail {

class TaskRuntime {
  public:
    static constexpr unsigned unbounded = 0;
    // A busy pool grows up to `ceiling` threads (unbounded: a thread for every task that finds
    // none idle); idle threads wait for the next task.
    explicit TaskRuntime(unsigned ceiling = 32) : ceiling_(ceiling) {}
    ~TaskRuntime() { shutdown(); }
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> fn);
    // Stops taking work; running tasks finish on their own (threads are detached at exit).
    void shutdown();

  private:
    // Shared with the workers: a detached worker may still wake after the runtime is gone.
    struct Pool {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
        unsigned idle = 0;
        bool stopped = false;
    };
    static void work(const std::shared_ptr<Pool>& pool);

    unsigned ceiling_;
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
    std::vector<std::thread> threads_; // guarded by pool_->lock
};

} // namespace shell::detail
