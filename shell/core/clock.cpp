/*
 * Reads, waits on and prints UTC wall-clock time. One replaceable seam, guarded by a mutex, can
 * stand in for both the system clock and the sleep; utc_now and sleep copy its function under the
 * lock and call the copy after releasing it. The formatting functions touch no shared state: they
 * split a time into calendar fields and a sub-second remainder and join the two as text.
 */
#include "task_runtime.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <shell/clock.h>
#include <shell/task.h>
#include <thread>

namespace shell {
namespace {
std::mutex seam_lock;
ClockSeam seam;

std::tm utc_tm(SystemTime t) {
    std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &secs); // the C runtime's thread-safe form, arguments swapped
#else
    gmtime_r(&secs, &tm);
#endif
    return tm;
}

// Nanoseconds past the whole second, for any clock (before or after the epoch).
long long sub_second_nanos(SystemTime t) {
    // floor rounds towards the past, so the remainder stays within 0..999999999: 0.25 s before the
    // epoch is second -1 plus 750000000 ns.
    auto secs = std::chrono::floor<std::chrono::seconds>(t);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
}
} // namespace

void set_clock_seam(ClockSeam s) {
    std::lock_guard g(seam_lock);
    seam = std::move(s);
}

SystemTime utc_now() {
    std::function<SystemTime()> now;
    {
        // Only the copy happens under the lock; a function that itself called set_clock_seam would
        // otherwise deadlock.
        std::lock_guard g(seam_lock);
        now = seam.now;
    }
    return now ? now() : std::chrono::system_clock::now();
}

bool sleep(std::chrono::milliseconds d) {
    std::function<void(std::chrono::milliseconds)> s;
    {
        std::lock_guard g(seam_lock);
        s = seam.sleep;
    }
    const std::stop_token stop = detail::current_task_stop();
    if (s) {
        s(d);
    } else if (!stop.stop_possible()) {
        std::this_thread::sleep_for(d);
    } else {
        std::mutex m;
        std::condition_variable_any woken;
        std::unique_lock guard(m);
        // The predicate stays false, so a spurious wakeup does not end the wait; only the elapsed
        // time or a stop request does.
        woken.wait_for(guard, stop, d, [] { return false; });
    }
    return !stop.stop_requested();
}

std::uint64_t unix_millis(SystemTime t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Times before the epoch become 0 instead of wrapping to a huge unsigned value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string format_utc(SystemTime t, const std::string& pattern) {
    std::tm tm = utc_tm(t);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone % at the very end has no conversion letter and is copied as it stands.
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern.compare(i, 4, "%.3f") == 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, ".%03lld", sub_second_nanos(t) / 1000000);
            out += buf;
            i += 3;
            continue;
        }
        char spec[3] = {'%', pattern[i + 1], 0};
        char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::size_t n = std::strftime(buf, sizeof buf, spec, &tm); // one conversion at a time
#pragma GCC diagnostic pop
        out.append(buf, n);
        ++i;
    }
    return out;
}

std::string rfc3339(SystemTime t) {
    std::string out = format_utc(t, "%Y-%m-%dT%H:%M:%S");
    long long ns = sub_second_nanos(t);
    char buf[32];
    // Prints the shortest of 0, 3, 6 or 9 digits that loses nothing: 1000000 ns gives .001,
    // 1500000 ns gives .001500.
    if (ns == 0) {
    } else if (ns % 1000000 == 0) {
        std::snprintf(buf, sizeof buf, ".%03lld", ns / 1000000);
        out += buf;
    } else if (ns % 1000 == 0) {
        std::snprintf(buf, sizeof buf, ".%06lld", ns / 1000);
        out += buf;
    } else {
        std::snprintf(buf, sizeof buf, ".%09lld", ns);
        out += buf;
    }
    return out + "+00:00";
}

} // namespace shell
