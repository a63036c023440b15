#pragma once
// UTC clock with a seam for tests, and the two time formats the client writes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace shell {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime utc_now();
// Whole milliseconds since the Unix epoch, 0 for a clock before it.
std::uint64_t unix_millis(SystemTime t);

// strftime-style with "%.3f" support for the fraction: "%Y-%m-%dT%H-%M-%S%.3fZ".
std::string format_utc(SystemTime t, const std::string& pattern);
// RFC 3339 with "+00:00" and the shortest of no, 3, 6 or 9 fraction digits.
std::string rfc3339(SystemTime t);

struct ClockSeam {
    std::function<SystemTime()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
// Replaces the clock (tests); an empty member restores the real one.
void set_clock_seam(ClockSeam seam);

} // namespace shell
