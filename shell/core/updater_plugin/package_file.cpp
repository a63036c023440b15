// The parts of the package file that are the same everywhere; opening, reading at an offset,
// mapping and closing are each platform's own.
#include "updater_plugin/package_file.h"

#include <utility>
#include <vector>

namespace shell::updater {

// The source is left with handle -1 and size 0, so that the open file has a single owner.
PackageFile::PackageFile(PackageFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)), path(std::move(other.path)),
      size(std::exchange(other.size, 0)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
    if (this != &other) {
        // Takes over the file held so far; its destructor closes and removes that file at the end
        // of this block. Overwriting handle directly would lose it.
        PackageFile gone(std::move(*this));
        handle = std::exchange(other.handle, -1);
        path = std::move(other.path);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

PackageView::PackageView(PackageView&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      mapping(std::exchange(other.mapping, 0)) {}

std::expected<void, std::string>
read_package(const PackageFile& file,
             const std::function<void(std::span<const std::uint8_t>)>& piece) {
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t at = 0;
    // A read may return fewer bytes than asked for, so the offset moves by what arrived. Zero
    // bytes before file.size is an error, which also keeps the loop from spinning.
    while (at < file.size) {
        auto n = read_package_at(file, at, buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return std::unexpected(std::string("the update package file was cut short"));
        piece({buffer.data(), *n});
        at += *n;
    }
    return {};
}

} // namespace shell::updater
