#pragma once
// One plain-text log per start in the "logs" folder, pruned to the 20 newest and a week's age.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shell/app.h>
#include <shell/clock.h>
#include <shell/files.h>
#include <string>
#include <string_view>
#include <system_error>

namespace korvel {

struct StartupLog {
    std::filesystem::path logs_dir;
    std::filesystem::path log_file;
    std::mutex lock;
    shell::AppendFile file;
};

struct RetentionCandidate {
    std::filesystem::path path;
    std::int64_t seconds = 0; // last write, whole seconds since the Unix epoch
};

inline constexpr std::size_t kKeptStartupLogs = 20;
inline constexpr std::int64_t kStartupLogMaxAgeSeconds = 604800;

// Creates the logs folder, prunes it, opens this start's log and writes the header lines.
std::expected<std::shared_ptr<StartupLog>, std::string> create_startup_log(shell::App& app);

// Appends one line; never fails (a line that cannot be written is lost).
void log_line(StartupLog& log, std::string_view message);

// One entry of a folder listing: its path, or the error that kept it from being read.
using ListingEntry = std::expected<std::filesystem::path, std::error_code>;
// A folder listing: each call gives the next entry; none once the listing is exhausted.
using FolderListing = std::function<std::optional<ListingEntry>()>;

// The system's listing of dir; an error when the folder cannot be listed.
std::expected<FolderListing, std::error_code> list_folder(const std::filesystem::path& dir);

// The next startup log of a listing of dir, or none when the listing is exhausted. Entries that
// cannot be read are skipped; the time is the entry's own (a symlink's, not its target's).
std::optional<RetentionCandidate> next_startup_log(FolderListing& listing,
                                                   const std::filesystem::path& dir);

// Deletes startup logs beyond the 20 newest and those older than a week; errors are ignored.
void prune_startup_logs(FolderListing listing, const std::filesystem::path& dir,
                        std::int64_t now_seconds);
void prune_startup_logs(const std::filesystem::path& dir, std::int64_t now_seconds);

std::string startup_log_file_name(shell::SystemTime t);

} // namespace korvel
