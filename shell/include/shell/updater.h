#pragma once
// The updater plugin's component: built from the "updater" plugin settings, it asks the update
// endpoints for a newer release, downloads its package and installs it after checking the
// package's signature. Each call stands alone; nothing is kept between calls.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shell/app.h>
#include <shell/json.h>
#include <shell/semver.h>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

namespace updater {
struct PackageFile;
}

struct Updater {
    std::vector<std::string> endpoints; // serialised URLs, tried in this order
    std::string pubkey;                 // base64 of the minisign public key file
    std::string install_mode;           // "passive", "quiet" or "basicUi"
    SemVer current_version;
    std::filesystem::path executable;     // the running program's own file
    std::filesystem::path extract_path;   // its folder
    std::string target;                   // "linux" / "windows"
    std::string arch;                     // "x86_64", ...
    std::string bundle_type;              // "appimage" / "nsis"
    std::filesystem::path package_folder; // where downloads go: beside the update cache
};

struct Update {
    std::string version;         // the release's version, leading "v" removed
    std::string current_version; // the running version
    std::string download_url;
    std::string signature; // base64 of the minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date; // RFC 3339, as given
    Json raw_json;                       // the manifest as received
};

// Reads the "updater" settings of the application's configuration.
std::expected<Updater, std::string> updater_build(App& app);

// No release (none), a newer release, or the error of the last endpoint that failed.
std::expected<std::optional<Update>, std::string> updater_check(const Updater& updater);

// Called for each body chunk with its length and the announced size, if usable.
using DownloadChunkHook =
    std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using DownloadDoneHook = std::function<void()>;

// A downloaded package: a private file, written once and never changed afterwards, removed
// when the last copy of this goes.
struct UpdatePackage {
    std::shared_ptr<const updater::PackageFile> file;
};

// The key and the signature are decoded and checked as far as they can be before the first
// byte is fetched; the package streams into a file of its own in the updater's package folder.
std::expected<UpdatePackage, std::string> update_download(const Updater& updater,
                                                          const Update& update,
                                                          const DownloadChunkHook& on_chunk,
                                                          const DownloadDoneHook& on_done);

// Verifies the package file's signature, then installs that same file. On Linux the running
// AppImage is replaced and the call returns; the caller restarts.
std::expected<void, std::string> update_install(App& app, const Updater& updater,
                                                const Update& update, const UpdatePackage& package);

// One install at a time per client: held from before an install's check or a download until
// it ends. While one is held, no other can be claimed (busy_install_text).
struct UpdateInstallClaim {
    std::shared_ptr<void> held; // released when the last copy goes
};
std::optional<UpdateInstallClaim> claim_update_install(App& app);
inline constexpr const char* busy_install_text = "an update is already being installed";

// The number rule of version texts and sizes: ASCII digits after at most one leading "+",
// not empty, at most 2^64 - 1.
std::optional<std::uint64_t> read_number_text(std::string_view text);

} // namespace shell
