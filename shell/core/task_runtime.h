#pragma once
// A worker pool: named tasks run on a few threads, started as work arrives, and are told to stop
// when the application ends.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shell::detail {

// How long the end of the application waits for its tasks once they are told to stop. A sleep
// wakes at once and a transfer ends within a moment; only a task that ignores the signal is
// waited for this long.
inline constexpr std::chrono::milliseconds task_stop_bound{5000};

// The stop signal of the task running on the calling thread; one that never stops elsewhere.
std::stop_token current_task_stop();

class TaskRuntime {
  public:
    static constexpr unsigned unbounded = 0;
    // Told of a task that ended with an exception, in one line naming it.
    using Report = std::function<void(std::string_view line)>;

    // A busy pool grows up to `ceiling` threads (unbounded: a thread for every task that finds
    // none idle); idle threads wait for the next task.
    explicit TaskRuntime(Report report, unsigned ceiling = 32);
    // Stops and joins.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::string name, std::function<void()> fn);
    // Takes no more work, drops the queued tasks and signals the running ones to stop.
    void stop();
    // After stop: waits until the running tasks have ended or the deadline has passed; gives the
    // names of those still running.
    std::vector<std::string> wait_until(std::chrono::steady_clock::time_point deadline);
    // Stops and waits for every worker, however long it takes, so that no task outlives the
    // runtime's owner. A worker that calls it (its task held the owner's last reference) is let
    // go instead: it only returns from here and ends.
    void join();

  private:
    struct Task {
        std::string name;
        std::function<void()> fn;
    };
    // Shared with the workers, which keep it while they end.
    struct Pool {
        std::mutex lock;
        std::condition_variable ready;
        std::condition_variable ended;
        std::deque<Task> queue;
        std::map<std::thread::id, std::string> running; // the task of each busy worker
        unsigned idle = 0;
        bool stopped = false;
        std::stop_source stop;
        Report report;
    };
    static void work(const std::shared_ptr<Pool>& pool);

    unsigned ceiling_;
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
    std::vector<std::thread> threads_; // guarded by pool_->lock
};

} // namespace shell::detail
