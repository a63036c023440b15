#include "lib/startup_log.h"

#include "app_context.h"

#include <algorithm>
#include <shell/clock.h>
#include <shell/platform.h>
#include <shell/text.h>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// Only the name is folded to lower case, so the prefix must be passed in lower case. "STARTUP-x"
// matches "startup-"; a name shorter than the prefix never does.
bool lower_prefix(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

// The time is written with hyphens instead of colons, which Windows does not allow in file names.
// Milliseconds keep starts within the same second apart.
std::string startup_log_file_name(shell::SystemTime t) {
    return "startup-" + shell::format_utc(t, "%Y-%m-%dT%H-%M-%S%.3fZ") + ".log";
}

std::expected<FolderListing, std::error_code> list_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(ec);
    return [it = std::move(it), first = true]() mutable -> std::optional<ListingEntry> {
        const std::filesystem::directory_iterator end;
        if (it == end) return std::nullopt;
        if (!std::exchange(first, false)) {
            std::error_code step;
            it.increment(step);
            // The next call goes on from wherever the system's listing can.
            if (step) return std::unexpected(step);
            if (it == end) return std::nullopt;
        }
        return it->path();
    };
}

std::optional<RetentionCandidate> next_startup_log(FolderListing& listing,
                                                   const std::filesystem::path& dir) {
    while (auto entry = listing()) {
        if (!*entry) continue; // an entry that cannot be read
        const auto file = (*entry)->filename();
        std::string name = shell::path_text(file);
        if (!lower_prefix(name, "startup-") || !name.ends_with(".log")) continue;
        auto seconds = shell::file_modified_unix_seconds(dir / file);
        if (!seconds || *seconds < 0) continue; // unreadable, or before the epoch
        return RetentionCandidate{dir / file, *seconds};
    }
    return std::nullopt;
}

void prune_startup_logs(FolderListing listing, const std::filesystem::path& dir, std::int64_t now) {
    std::vector<RetentionCandidate> found;
    while (auto c = next_startup_log(listing, dir))
        found.push_back(std::move(*c));
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.seconds > b.seconds; });
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Files only: a folder with a matching name keeps its place but is never removed. A
        // failed deletion is ignored.
        if (i >= kKeptStartupLogs || now - found[i].seconds > kStartupLogMaxAgeSeconds)
            (void)shell::delete_file(found[i].path);
    }
}

void prune_startup_logs(const std::filesystem::path& dir, std::int64_t now) {
    if (auto listing = list_folder(dir)) prune_startup_logs(std::move(*listing), dir, now);
}

std::expected<std::shared_ptr<StartupLog>, std::string> create_startup_log(shell::App& app) {
    auto data = shell::app_data_dir(app);
    if (!data) return std::unexpected(data.error());
    auto dir = *data / "logs";
    if (auto made = shell::create_private_folders(dir); !made) return std::unexpected(made.error());

    auto now = shell::utc_now();
    prune_startup_logs(dir,
                       std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());

    auto log = std::make_shared<StartupLog>();
    log->logs_dir = dir;
    log->log_file = dir / startup_log_file_name(shell::utc_now());
    auto file = shell::open_append_file(log->log_file);
    if (!file) return std::unexpected(file.error());
    log->file = std::move(*file);

    log_line(*log, "=== Korvel Chat Desktop (Mirel) startup ===");
    log_line(*log, "appVersion=" + shell::semver_to_string(shell::package_version(app)));
    log_line(*log, "platform=" + std::string(shell::build_target()));
    log_line(*log, "arch=" + std::string(shell::build_arch()));
    log_line(*log, "logsDir=" + shell::path_text(log->logs_dir));
    log_line(*log, "logFile=" + shell::path_text(log->log_file));
    return log;
}

void log_line(StartupLog& log, std::string_view message) {
    std::string line = "[" + shell::rfc3339(shell::utc_now()) + "] [INFO] ";
    line += message;
    line += '\n';
    // Taken only for the write. The line is complete by then and goes out in one append, so lines
    // from different threads do not mix.
    std::lock_guard guard(log.lock);
    shell::append_to_file(log.file, line); // a line that cannot be written is lost
}

} // namespace korvel
