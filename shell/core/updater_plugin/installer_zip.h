#pragma once
// The little of the zip format an update archive needs: list the central directory, find the
// installer in it and unpack every entry (stored, or deflated where zlib is built in).
#include "updater_plugin/installer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::updater {

struct ZipEntry {
    std::string name; // as stored, with "/" between folders
    std::uint16_t flags = 0;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0; // from the start of the given bytes
    std::uint8_t made_by_system = 0;       // 3: Unix, whose file mode sits in the attributes
    std::uint32_t external_attributes = 0;
};

bool zip_deflate_supported();

// The CRC-32 that zip records for each entry.
std::uint32_t zip_crc32(std::span<const std::uint8_t> data);

std::expected<std::vector<ZipEntry>, std::string>
list_zip_entries(std::span<const std::uint8_t> archive);

// The entry's bytes, checked against its size and CRC-32.
std::expected<std::vector<std::uint8_t>, std::string>
extract_zip_entry(std::span<const std::uint8_t> archive, const ZipEntry& entry);

struct ZipInstaller {
    std::size_t index = 0; // into the listed entries
    InstallerKind kind = InstallerKind::nsis;
    std::string file_name; // the last part of the entry's name
};

// The first entry named *.exe or *.msi, or "binary for the current target not found in the
// archive". An entry whose name could lead outside the folder it is unpacked into is refused.
std::expected<ZipInstaller, std::string> find_zip_installer(const std::vector<ZipEntry>& entries);

// Where an archive is unpacked. Names are relative to the folder, with "/" between parts,
// and never name anything outside it.
struct ZipSink {
    std::function<std::expected<void, std::string>(const std::string& name)> make_folder;
    // A new file: an existing one is never replaced.
    std::function<std::expected<void, std::string>(const std::string& name,
                                                   std::span<const std::uint8_t> bytes)>
        write_file;
    // Takes back a folder or file made above, after a later entry failed.
    std::function<void(const std::string& name)> remove;
};

struct UnpackedArchive {
    std::string installer; // the name of the first *.exe or *.msi entry
    InstallerKind kind = InstallerKind::nsis;
};

// Unpacks every entry after checking them all: safe relative names (no absolute, drive or ".."
// parts), no links or other special files, no name given twice, the total size bounded. Each
// entry is read and checked against its size and CRC-32 as it is written. On any failure what
// was written is removed again.
std::expected<UnpackedArchive, std::string> unpack_zip(std::span<const std::uint8_t> archive,
                                                       const ZipSink& sink);

} // namespace shell::updater
