/*
 * Finds a newer release, fetches its package into a file and hands that file to the platform's
 * install step. Control runs through four calls: updater_build turns settings into an Updater,
 * updater_check asks its endpoints for an Update, update_download streams the package to disk, and
 * update_install verifies that file before using it. Failures travel as text in std::expected,
 * while "no update" is a successful empty optional. The one state kept between calls is the App's
 * busy flag, taken with claim_update_install; download and install do not take it themselves, so
 * their caller must hold the claim.
 */
#include "app_impl.h"
#include "updater_plugin/appimage_install.h"
#include "updater_plugin/endpoints.h"
#include "updater_plugin/http.h"
#include "updater_plugin/minisign.h"
#include "updater_plugin/package_file.h"
#include "updater_plugin/release_manifest.h"
#include "updater_plugin/updater_internal.h"

#include <algorithm>
#include <shell/env.h>
#include <system_error>

#if defined(_WIN32)
#include "autostart/registry.h"
#include "main_thread.h"
#include "updater_plugin/windows_installer.h"
#endif

namespace shell {
namespace {

constexpr const char* user_agent = "mirel-plugin-updater/2.14.0";

std::vector<detail::HttpHeader> request_headers(std::string accept) {
    return {{"Accept", std::move(accept)}, {"User-Agent", user_agent}};
}

// What a hostile update server can make the client hold: a release JSON in memory, and a
// package on disk.
constexpr std::uint64_t manifest_limit = 1u << 20;
// The braces make this a 64-bit shift: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
constexpr std::uint64_t package_limit = std::uint64_t{2} << 30;

// Manifest and package requests share the low-speed rule; only a manifest also gets a bound on its
// total time.
detail::HttpLimits request_limits(bool manifest) {
    const auto limits = detail::updater_limits();
    detail::HttpLimits out;
    // A manifest is small: a server that takes minutes over it is holding the check. A package
    // that keeps arriving has no time limit.
    if (manifest) out.total = limits.check_total;
    out.low_speed_bytes = limits.low_speed_bytes;
    out.low_speed_window = limits.low_speed_window;
    return out;
}

std::string too_large(const char* what, std::uint64_t limit) {
    return std::string(what) + " is larger than the limit of " + std::to_string(limit) + " bytes";
}

// Redirects and 304 are outside the range, so one that reaches this test counts as no success.
bool success(long status) {
    return status >= 200 && status <= 299;
}

// What one endpoint gave: a manifest, a reason to go on, or the end of the whole check.
struct EndpointAnswer {
    // Each kind steers the loop in updater_check. manifest and no_release end it without an error,
    // fatal ends it with one, skipped goes on silently, and failed goes on but leaves its text as
    // the possible final error. release and raw are filled for manifest only, error for failed and
    // fatal only.
    enum Kind { manifest, no_release, skipped, failed, fatal } kind = skipped;
    detail::ReleaseManifest release;
    Json raw;
    std::string error;
};

// Sends one GET and sorts the result into an EndpointAnswer. The two callbacks record status and
// size in locals, and those locals are read once http_get has returned.
EndpointAnswer ask_endpoint(const std::string& url) {
    std::string body;
    long status = 0;
    bool oversized = false;
    detail::HttpGet get;
    get.url = url;
    get.headers = request_headers("application/json");
    get.limits = request_limits(true);
    get.on_head = [&](const detail::HttpHead& head) {
        status = head.status;
        // Neither an error status nor a 204 needs its body, so the transfer stops at the head and
        // status alone decides below.
        if (!success(status) || status == 204) return false;
        // A missing length counts as 0 and passes here; on_body then counts the real bytes. An
        // answer of exactly 1048576 bytes is still accepted.
        oversized = detail::announced_length(head).value_or(0) > manifest_limit;
        return !oversized;
    };
    get.on_body = [&](std::span<const std::uint8_t> chunk) {
        // Tested before the append, so body never grows past the limit: with 1048000 bytes held, a
        // chunk of 1000 would make 1049000, and it is dropped and the transfer stopped.
        oversized = body.size() + chunk.size() > manifest_limit;
        if (!oversized) body.append(chunk.begin(), chunk.end());
        return !oversized;
    };
    auto response = detail::http_get(get);
    // Looked at before the response, because the callback's own refusal is the real reason the
    // transfer stopped and gives the clearer text.
    if (oversized)
        return {
            EndpointAnswer::fatal, {}, {}, too_large("the update server's answer", manifest_limit)};
    if (!response) {
        // A failure at the send stage lets the next endpoint have its turn; a transfer error at
        // another stage ends the whole check.
        if (response.error().stage == detail::HttpError::send)
            return {EndpointAnswer::failed, {}, {}, response.error().text};
        return {EndpointAnswer::fatal, {}, {}, response.error().text};
    }
    // These status tests count on http_get returning a value when on_head declined the body; an
    // error there would already have ended the check above.
    if (!success(status)) return {EndpointAnswer::skipped, {}, {}, {}};
    if (status == 204) return {EndpointAnswer::no_release, {}, {}, {}};
    auto json = detail::parse_manifest_json(body);
    // A body that is not JSON ends the check, while JSON that is not a valid manifest, just below,
    // only moves on to the next endpoint.
    if (!json)
        return {EndpointAnswer::fatal, {}, {}, "error decoding response body: " + json.error()};
    auto release = detail::read_release_manifest(*json);
    if (!release) return {EndpointAnswer::failed, {}, {}, release.error()};
    return {EndpointAnswer::manifest, *release, json->value, {}};
}

} // namespace

namespace detail {

// Builds everything except package_folder, which stays empty here. update_download refuses an
// Updater without it, so a caller that skips updater_build has to set the folder before
// downloading.
std::expected<Updater, std::string> updater_build_from(const Json& settings,
                                                       const SemVer& current_version) {
    auto read = read_updater_settings(settings);
    if (!read) return std::unexpected(read.error());
    if (read->endpoints.empty())
        return std::unexpected(std::string("Updater does not have any endpoints set."));
    Updater u;
    u.endpoints = std::move(read->endpoints);
    u.pubkey = std::move(read->pubkey);
    u.install_mode = std::move(read->install_mode);
    u.current_version = current_version;
#if defined(_WIN32)
    auto exe = windows_executable_path();
    if (!exe) return std::unexpected(exe.error());
    // Going through u8string makes the path read the bytes as UTF-8; from a plain narrow string
    // Windows would use the process's code page.
    u.executable = std::filesystem::path(std::u8string(exe->begin(), exe->end()));
#else
    std::error_code ec;
    // The link names the running binary itself, whatever the working directory or argv[0]. The
    // error_code overload reports a failure as a value instead of throwing.
    u.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // For a missing link this reads "No such file or directory (os error 2)".
    if (ec) return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
#endif
    // "/opt/app/client" gives "/opt/app"; a bare "client" gives an empty path, which is refused.
    u.extract_path = u.executable.parent_path();
    if (u.extract_path.empty())
        return std::unexpected(std::string("Failed to determine updater package extract path."));
    u.target = build_target();
    u.arch = build_arch();
    u.bundle_type = build_bundle_type();
    return u;
}

// Does nothing, and reports nothing, when the data folder cannot be resolved.
void remove_stale_downloads(App& app) {
    if (auto folder = app_data_dir(app)) updater::remove_stale_package_files(*folder);
}

} // namespace detail

std::expected<Updater, std::string> updater_build(App& app) {
    const auto& settings = app.context.config.plugin_settings;
    auto it = settings.find("updater");
    // Absent settings are passed on as JSON null, so the settings reader judges them like any
    // other value.
    auto updater = detail::updater_build_from(it == settings.end() ? Json() : it->second,
                                              package_version(app));
    // Beside the update cache; a folder that cannot be resolved fails the download only.
    if (updater)
        if (auto folder = app_data_dir(app)) updater->package_folder = *folder;
    return updater;
}

// Empty when another claim is held. Otherwise the claim lasts until the last copy of the returned
// object is gone, so the caller must keep it alive for the whole step.
std::optional<UpdateInstallClaim> claim_update_install(App& app) {
    auto busy = app.update_install_busy;
    // exchange sets the flag and reads its old value in one atomic step, so of two callers
    // arriving together only one sees false.
    if (busy->exchange(true)) return std::nullopt;
    // A shared_ptr with a deleter runs it even for a null pointer, which makes this a plain scope
    // guard. The deleter captures busy, not the App.
    return UpdateInstallClaim{std::shared_ptr<void>(nullptr, [busy](void*) { *busy = false; })};
}

// Asks the endpoints in their order and stops at the first readable manifest, even if its version
// turns out not to be newer; later endpoints are not compared with it.
std::expected<std::optional<Update>, std::string> updater_check(const Updater& updater) {
    std::optional<std::string> last_error;
    std::optional<EndpointAnswer> found;
    for (const auto& endpoint : updater.endpoints) {
        // The placeholders are filled before parsing. An address that does not parse ends the
        // check rather than being passed over.
        auto url = parse_url(detail::fill_endpoint(endpoint, updater));
        if (!url) return std::unexpected(url.error());
        auto answer = ask_endpoint(url->href);
        if (answer.kind == EndpointAnswer::no_release) return std::nullopt;
        if (answer.kind == EndpointAnswer::fatal) return std::unexpected(answer.error);
        // The latest failure wins and a skipped endpoint does not clear it: a bad manifest
        // followed by a 404 reports the bad manifest.
        if (answer.kind == EndpointAnswer::failed) last_error = answer.error;
        if (answer.kind == EndpointAnswer::manifest) {
            found = std::move(answer);
            break;
        }
    }
    if (!found) {
        if (last_error) return std::unexpected(*last_error);
        return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
    }
    // Only a strictly greater version is an update: 2.1.0 offered to 2.1.0 or 2.2.0 gives an empty
    // result. As this comes before select_download, a manifest lacking this platform is an error
    // only when its version is newer.
    if (semver_compare(found->release.version, updater.current_version) !=
        std::strong_ordering::greater)
        return std::nullopt;
    auto entry = detail::select_download(found->release, detail::platform_keys(updater));
    if (!entry) return std::unexpected(entry.error());
    Update update;
    update.version = semver_to_string(found->release.version);
    update.current_version = semver_to_string(updater.current_version);
    update.download_url = entry->url;
    update.signature = entry->signature;
    update.notes = found->release.notes;
    update.pub_date = found->release.pub_date;
    update.raw_json = std::move(found->raw);
    return update;
}

// Streams the package into a new file and returns it without checking its contents against the
// signature; that happens in update_install. The hooks run inside this call.
std::expected<UpdatePackage, std::string> update_download(const Updater& updater,
                                                          const Update& update,
                                                          const DownloadChunkHook& on_chunk,
                                                          const DownloadDoneHook& on_done) {
    // A signature or key that cannot be right fails before anything is fetched.
    if (auto signature =
            updater::read_update_signature(updater.pubkey, update.signature, update.version);
        !signature)
        return std::unexpected(signature.error());
    if (updater.package_folder.empty())
        return std::unexpected(std::string("Failed to determine the update download folder."));
    auto file = updater::create_package_file(updater.package_folder);
    if (!file) return std::unexpected(file.error());

    std::optional<std::uint64_t> total;
    long status = 0;
    bool oversized = false;
    std::optional<std::string> write_error;
    detail::HttpGet get;
    get.url = update.download_url;
    get.headers = request_headers("application/octet-stream");
    get.limits = request_limits(false);
    get.on_head = [&](const detail::HttpHead& head) {
        status = head.status;
        if (!success(status)) return false;
        total = detail::announced_length(head);
        oversized = total.value_or(0) > package_limit;
        return !oversized;
    };
    get.on_body = [&](std::span<const std::uint8_t> chunk) {
        // Tested before the hook and the write, so a chunk that would pass the limit is neither
        // reported nor stored. This also covers a server that announced no length.
        oversized = file->size + chunk.size() > package_limit;
        if (oversized) return false;
        // The caller hears of each chunk before it is stored.
        if (on_chunk) on_chunk(chunk.size(), total);
        if (auto written = updater::append_to_package(*file, chunk); !written) {
            // Returning false can only stop the transfer, so the reason is kept here for the code
            // after http_get.
            write_error = written.error();
            return false;
        }
        return true;
    };
    auto response = detail::http_get(get);
    // The causes recorded by the callbacks come first, then the transfer's own error, then the
    // status. on_done is therefore reached only after a complete 2xx answer.
    if (oversized) return std::unexpected(too_large("the update package", package_limit));
    if (write_error) return std::unexpected(*write_error);
    if (!response) return std::unexpected(response.error().text);
    if (!success(status))
        return std::unexpected("`Download request failed with status: " + std::to_string(status) +
                               " " + std::string(detail::reason_phrase(status)) + "`");
    if (on_done) on_done();
    // Copies of the UpdatePackage share this one file, and const keeps their holders from
    // appending to it.
    return UpdatePackage{std::make_shared<const updater::PackageFile>(std::move(*file))};
}

// Needs the same Updater and Update the package was downloaded with, since key, signature and
// version are read from them again.
std::expected<void, std::string> update_install([[maybe_unused]] App& app, const Updater& updater,
                                                const Update& update,
                                                const UpdatePackage& package) {
    if (!package.file)
        return std::unexpected(std::string("the update has not been downloaded yet"));
    auto signature =
        updater::read_update_signature(updater.pubkey, update.signature, update.version);
    if (!signature) return std::unexpected(signature.error());
    // The file is verified once and installed as it is: nothing writes it after this.
    if (auto verified = updater::verify_package_file(*signature, *package.file); !verified)
        return verified;
#if defined(_WIN32)
    // launch.package is a span over this mapping, so view has to stay in scope until
    // launch_windows_installer returns.
    auto view = updater::map_package(*package.file);
    if (!view) return std::unexpected(view.error());
    updater::InstallerLaunch launch;
    launch.package = view->bytes();
    launch.package_name = app.context.config.product_name.value_or(app.context.package.name);
    launch.version = update.version;
    launch.mode = updater::install_mode_from_setting(updater.install_mode);
    launch.client_args = app.argv;
    launch.before_start = [&app] {
        // On the loop's thread, as at a normal exit; here when the loop cannot take it (the
        // hooks run once either way).
        detail::run_on_main(app, [&app] { detail::run_exit_hooks(app); });
        detail::run_exit_hooks(app);
    };
    return updater::launch_windows_installer(launch);
#else
    // Without a running AppImage there is no file to replace, so a package that passed
    // verification still ends in an error.
    auto target = updater::running_appimage();
    if (!target) return std::unexpected(std::string(updater::not_an_appimage_text));
    return updater::install_appimage(*package.file, *target);
#endif
}

} // namespace shell
