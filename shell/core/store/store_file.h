#pragma once
// Settings files: one JSON object per file, an in-memory copy per file, written 100 ms after the
// last change, at once on request and again at exit.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shell/json.h>
#include <string>
#include <string_view>

namespace shell::detail {

using StoreEntries = std::map<std::string, Json>;

// Where an autosave waits and writes: one timer of the event loop per store, however many
// changes arrive, and a task for the write itself, so no thread sleeps while a store waits.
// Wired to the loop and the task runtime by the shell; fakes in tests.
struct StoreTimers {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Runs `fn` once on the loop, `delay` from now; false when it cannot (the loop is gone).
    std::function<bool(std::chrono::milliseconds delay, std::function<void()> fn)> after;
    // Runs `fn` off the loop.
    std::function<void(std::function<void()> fn)> work;
};

inline constexpr std::chrono::milliseconds store_autosave_delay{100};

// Told, in one line, of a settings file that is there but was not read, and what became of it.
using StoreNotice = std::function<void(std::string line)>;

// The most a settings file may hold, read or written: a larger file is neither read nor written
// over, and a larger text is not saved, so every file a save leaves reads back.
inline constexpr std::uint64_t max_store_file_bytes = 16ull << 20;

// The file's text: "{", members on their own lines indented by two spaces a level, nested keys
// in byte order, "{}" / "[]" for empty containers, no line feed after the final brace.
std::string store_file_text(const StoreEntries& entries);

// Text that is not one JSON object reads as empty.
StoreEntries parse_store_text(std::string_view text);

// What reading a settings file found.
struct StoreFileRead {
    StoreEntries entries; // empty unless the file holds one JSON object
    // Why a file that is there was not read; empty when it was read (JSON or not) or is missing.
    std::string problem;
    // Not a regular file, or over the cap: what is there may be the user's, so saves leave it.
    bool keep_file = false;
};

// A missing or unreadable file, or text that is not one JSON object, reads as empty. The open
// never blocks: FIFOs, devices and sockets are refused unread, like files over the cap.
StoreFileRead read_store_file(const std::filesystem::path& path);

// Replaces the file atomically: the text goes to a fresh temporary file in the same folder,
// which is flushed to disk and renamed over the target, so a crash leaves the old or the new
// text, never a shortened one. Creates the folder and its parents. Errors carry the system text.
std::expected<void, std::string> write_store_file(const std::filesystem::path& path,
                                                  const std::string& text);

// Removes the temporary files that saves of `path` killed before their rename left beside it:
// only names of the form write_store_file makes for this file, only regular files, and none of a
// process still running. Errors are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);

struct StoreFile {
    std::filesystem::path path;
    StoreTimers timers; // no `after`: no autosave
    StoreNotice notice; // empty: files that are not read go unreported

    std::mutex lock; // guards entries, kept and the autosave's state below
    StoreEntries entries;
    // Why the file is left as it is (see StoreFileRead::keep_file); saves write nothing while set.
    std::string kept;
    // When the pending autosave is due: 100 ms after the last change. None once a save has
    // written the changes or a reload has dropped them.
    std::optional<StoreTimers::Clock::time_point> due;
    bool timer_armed = false; // the store's one loop timer is pending
    bool writing = false;     // an autosave's write runs on a task

    // Held across snapshot and write so that files are written in the order of their snapshots.
    std::mutex write_lock;
};

// Reads the file once and keeps it in memory; clears the file's stale temporary files.
std::shared_ptr<StoreFile> open_store_file(std::filesystem::path path, StoreTimers timers,
                                           StoreNotice notice = {});

// Takes a fresh read of the file into the store (under its lock) and reports a file not read;
// a pending autosave is dropped with what it would have written.
void store_file_take_read(StoreFile& store, StoreFileRead read);

std::optional<Json> store_file_get(StoreFile& store, std::string_view key);
StoreEntries store_file_entries(StoreFile& store);

// Changes; each moves the autosave to 100 ms from now.
void store_file_set(const std::shared_ptr<StoreFile>& store, std::string_view key, Json value);
bool store_file_erase(const std::shared_ptr<StoreFile>& store, std::string_view key);
void store_file_clear(const std::shared_ptr<StoreFile>& store);

// Writes now and cancels the pending autosave.
std::expected<void, std::string> store_file_save(StoreFile& store);

// The stores of one application, one per file name.
struct StoreRegistry {
    StoreTimers timers;
    StoreNotice notice;
    std::mutex lock;
    std::map<std::string, std::shared_ptr<StoreFile>, std::less<>> stores;
};

// The store of `file_name` in `folder`; the same store for the same name every time, the file
// read only the first time. A name that is empty, absolute or climbs out with ".." is refused,
// so a store never lands outside the folder.
std::expected<std::shared_ptr<StoreFile>, std::string>
registry_open(StoreRegistry& registry, const std::filesystem::path& folder,
              std::string_view file_name);

// At exit: every opened store written once more from memory; errors ignored.
void registry_save_all(StoreRegistry& registry);

} // namespace shell::detail
