#pragma once
// Carrying work to the main thread: at once when already on it, otherwise posted and awaited.
#include "app_impl.h"

#include <future>
#include <string>
#include <type_traits>

namespace shell::detail {

template <class F> auto run_on_main(App& app, F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (app.backend->on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    auto gone = [] {
        if constexpr (std::is_constructible_v<R, std::unexpected<std::string>>)
            return R(std::unexpected(std::string("the event loop is not running")));
        else if constexpr (!std::is_same_v<R, void>)
            return R{};
    };
    if (!app.backend->post([task] { (*task)(); })) return gone();
    try {
        return result.get();
    } catch (const std::future_error&) { // the loop ended with the work still queued
        return gone();
    }
}

} // namespace shell::detail
