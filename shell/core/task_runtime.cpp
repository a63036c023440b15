#include "task_runtime.h"

#include "app_impl.h"

#include <cstring>
#include <pthread.h>
#include <shell/clock.h>
#include <shell/task.h>

namespace shell::detail {

void TaskRuntime::spawn(std::function<void()> fn) {
    std::lock_guard guard(pool_->lock);
    if (pool_->stopped) return;
    pool_->queue.push_back(std::move(fn));
    // Tasks may block for long (a loop that sleeps 300 s, a download), so a busy pool grows:
    // an idle worker that has not woken yet takes only one of the queued tasks.
    if (pool_->queue.size() > pool_->idle && (ceiling_ == unbounded || threads_.size() < ceiling_))
        threads_.emplace_back([pool = pool_] { work(pool); });
    pool_->ready.notify_one();
}

void TaskRuntime::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(pool_->lock);
        pool_->stopped = true;
        pool_->queue.clear();
        threads.swap(threads_);
    }
    pool_->ready.notify_all();
    // A task may sleep for minutes or wait on the network; the process is ending, so let it go.
    for (auto& t : threads)
        t.detach();
}

void TaskRuntime::work(const std::shared_ptr<Pool>& pool) {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock guard(pool->lock);
            ++pool->idle;
            pool->ready.wait(guard, [&] { return pool->stopped || !pool->queue.empty(); });
            --pool->idle;
            if (pool->stopped) return;
            fn = std::move(pool->queue.front());
            pool->queue.pop_front();
        }
        try {
            fn();
        } catch (...) {
            // A task's failure is its own; the pool goes on.
        }
    }
}

} // namespace shell::detail

namespace shell {

void spawn_task(App& app, std::function<void()> fn) {
    app.tasks->spawn(std::move(fn));
}

void spawn_blocking_task(App& app, std::function<void()> fn) {
    app.blocking_tasks->spawn(std::move(fn));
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
