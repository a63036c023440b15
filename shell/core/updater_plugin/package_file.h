#pragma once
// The downloaded update package on disk: a new private file beside the update cache, written
// once as the body arrives, then only read (verified, installed). Nobody else can take it over
// meanwhile: it is made exclusively (0600 on POSIX), locked (POSIX) or not shared for writing or
// deleting (Windows) while it is open. It is removed when it goes out of scope; what a run that
// ended mid-download left behind is removed at the next start.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace shell::updater {

struct PackageFile {
    std::intptr_t handle = -1; // a descriptor, or a Windows file handle
    std::filesystem::path path;
    std::uint64_t size = 0; // bytes written so far
    PackageFile() = default;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&& other) noexcept;
    ~PackageFile(); // closes and removes the file
};

// A new file named package_file_prefix plus random characters in `folder` (made when missing).
std::expected<PackageFile, std::string> create_package_file(const std::filesystem::path& folder);
inline constexpr const char* package_file_prefix = "korvel-update-package-";

std::expected<void, std::string> append_to_package(PackageFile& file,
                                                   std::span<const std::uint8_t> bytes);

// The whole file from its start, in pieces of up to 1 MiB: memory stays flat whatever its size.
std::expected<void, std::string>
read_package(const PackageFile& file,
             const std::function<void(std::span<const std::uint8_t>)>& piece);

// Up to into.size() bytes from `at` (0 at the end of the file).
std::expected<std::size_t, std::string> read_package_at(const PackageFile& file, std::uint64_t at,
                                                        std::span<std::uint8_t> into);

// The whole file mapped read-only, for readers that need it in one piece.
struct PackageView {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::intptr_t mapping = 0; // Windows: the mapping object
    PackageView() = default;
    PackageView(const PackageView&) = delete;
    PackageView& operator=(const PackageView&) = delete;
    PackageView(PackageView&& other) noexcept;
    ~PackageView();
    std::span<const std::uint8_t> bytes() const { return {data, static_cast<std::size_t>(size)}; }
};
std::expected<PackageView, std::string> map_package(const PackageFile& file);

// Removes the package files in `folder` that no running download holds.
void remove_stale_package_files(const std::filesystem::path& folder);

} // namespace shell::updater
