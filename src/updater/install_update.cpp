/*
 * Carries one update from check to restart, returning the first failing step's text so that
 * nothing after it runs. Progress goes to the pages as events during the download, while the
 * shared UpdaterState changes only after the check (the offered version) and after the install
 * (the ready version and final progress).
 */
#include "updater/install_update.h"

#include "updater/update_check.h"
#include "updater/update_events.h"

#include <algorithm>
#include <atomic>
#include <shell/updater.h>

namespace korvel {

double download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) return 50.0;
    // 50 of 200 bytes gives 25.0. All 200 would give 100.0 but is held at 99.0, so that 100.0
    // appears only with "installing".
    return std::min(99.0, static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0);
}

std::expected<void, std::string> install_update(shell::App& app, UpdaterState& state) {
    if (updates_disabled()) return std::unexpected(std::string("updates disabled"));
    // One at a time: a second install starts nothing, not even its check.
    auto claim = shell::claim_update_install(app);
    if (!claim) return std::unexpected(std::string(shell::busy_install_text));
    auto updater = shell::updater_build(app);
    if (!updater) return std::unexpected(updater.error());
    auto found = shell::updater_check(*updater);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(std::string("no update available"));
    const shell::Update& update = **found;
    const std::string v = update.version;
    write_locked(state.available_version, std::optional<std::string>(v));

    std::atomic<std::uint64_t> downloaded{0};
    auto package = shell::update_download(
        *updater, update,
        [&](std::size_t length, std::optional<std::uint64_t> total) {
            // fetch_add returns the count before this chunk, so length is added once more: 300
            // bytes so far and a chunk of 100 report 400.
            std::uint64_t now = downloaded.fetch_add(length) + length;
            emit_install_progress(app, {"download", download_percent(now, total), v});
        },
        [&] {
            emit_install_progress(app, {"installing", 100.0, v});
        });
    if (!package) return std::unexpected(package.error());

    if (auto installed = shell::update_install(app, *updater, update, *package); !installed)
        return std::unexpected(installed.error());
    package->file.reset(); // installed: the download goes before the restart, which never returns

    // Written before the events go out, so a page that queries on hearing them finds the ready
    // version. A failed download or install returns earlier and leaves ready_version as it was.
    write_locked(state.ready_version, std::optional<std::string>(v));
    write_locked(state.progress, std::optional<DesktopUpdateProgress>(
                                     DesktopUpdateProgress{"installing", 100.0, v}));
    emit_update_ready(app, v);
    shell::restart_app(app);
}

} // namespace korvel
