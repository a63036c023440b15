#include "task_runtime.h"

#include "app_impl.h"

#include <cstring>
#include <pthread.h>
#include <shell/clock.h>
#include <shell/task.h>

namespace shell::detail {
namespace {
// Set on each worker for its whole life: the sleeps and transfers of its tasks watch it.
thread_local std::stop_token worker_stop;

void run_reported(const std::string& name, const std::function<void()>& fn,
                  const TaskRuntime::Report& report) {
    std::string what;
    try {
        fn();
        return;
    } catch (const std::exception& e) {
        what = "ended with an exception: " + std::string(e.what());
    } catch (...) {
        what = "ended with an exception of unknown type";
    }
    // The pool goes on; whoever reads the log learns which task it was.
    if (report) report("task \"" + name + "\" " + what);
}
} // namespace

std::stop_token current_task_stop() {
    return worker_stop;
}

TaskRuntime::TaskRuntime(Report report, unsigned ceiling) : ceiling_(ceiling) {
    pool_->report = std::move(report);
}

TaskRuntime::~TaskRuntime() {
    join();
}

void TaskRuntime::spawn(std::string name, std::function<void()> fn) {
    std::lock_guard guard(pool_->lock);
    // Refused work is dropped as this returns, after the lock: it may hold the last reference
    // to the runtime's owner.
    if (pool_->stopped) return;
    pool_->queue.push_back({std::move(name), std::move(fn)});
    // Tasks may block for long (a loop that sleeps 300 s, a download), so a busy pool grows:
    // an idle worker that has not woken yet takes only one of the queued tasks.
    if (pool_->queue.size() > pool_->idle && (ceiling_ == unbounded || threads_.size() < ceiling_))
        threads_.emplace_back([pool = pool_] { work(pool); });
    pool_->ready.notify_one();
}

void TaskRuntime::stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard guard(pool_->lock);
        pool_->stopped = true;
        dropped.swap(pool_->queue);
    }
    pool_->stop.request_stop();
    pool_->ready.notify_all();
}

std::vector<std::string> TaskRuntime::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(pool_->lock);
    pool_->ended.wait_until(guard, deadline, [&] { return pool_->running.empty(); });
    std::vector<std::string> names;
    for (const auto& [id, name] : pool_->running)
        names.push_back(name);
    return names;
}

void TaskRuntime::join() {
    stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(pool_->lock);
        threads.swap(threads_);
    }
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void TaskRuntime::work(const std::shared_ptr<Pool>& pool) {
    worker_stop = pool->stop.get_token();
    const auto self = std::this_thread::get_id();
    for (;;) {
        Task task;
        {
            std::unique_lock guard(pool->lock);
            ++pool->idle;
            pool->ready.wait(guard, [&] { return pool->stopped || !pool->queue.empty(); });
            --pool->idle;
            if (pool->stopped) break;
            task = std::move(pool->queue.front());
            pool->queue.pop_front();
            pool->running.emplace(self, task.name);
        }
        run_reported(task.name, task.fn, pool->report);
        // The task's captures go before it counts as ended, so that its end means that nothing
        // of it is left.
        task.fn = nullptr;
        std::lock_guard guard(pool->lock);
        pool->running.erase(self);
        pool->ended.notify_all();
    }
}

} // namespace shell::detail

namespace shell {

void spawn_task(App& app, std::string name, std::function<void()> fn) {
    app.tasks->spawn(std::move(name), std::move(fn));
}

void spawn_blocking_task(App& app, std::string name, std::function<void()> fn) {
    app.blocking_tasks->spawn(std::move(name), std::move(fn));
}

std::expected<bool, std::string> spawn_named_thread(const std::string& name, std::size_t stack_size,
                                                    std::function<void()> body) {
    struct Start {
        std::string name;
        std::function<void()> body;
        bool ok = false;
    } start{name, std::move(body)};
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return std::unexpected(std::string(std::strerror(e)));
    // The stack is reserved address space; pages are committed only as they are touched.
    pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    int e = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* s = static_cast<Start*>(p);
            // Linux keeps 15 bytes of a thread name; the rest is cut by the system.
            pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
            try {
                s->body();
                s->ok = true;
            } catch (...) {
                s->ok = false;
            }
            return nullptr;
        },
        &start);
    pthread_attr_destroy(&attr);
    if (e)
        return std::unexpected(std::string(std::strerror(e)) + " (os error " + std::to_string(e) +
                               ")");
    pthread_join(thread, nullptr);
    return start.ok;
}

} // namespace shell
