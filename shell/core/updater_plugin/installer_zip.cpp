#include "updater_plugin/installer_zip.h"

#include <array>
#include <set>

#ifdef KORVEL_HAVE_ZLIB
#include <climits>
#include <zlib.h>
#endif

namespace shell::updater {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDirectoryHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// Deflate cannot expand data by more than about 1032 times; a larger claim is a forged size.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// All entries together, as written to disk.
constexpr std::uint64_t kMaxUnpackedSize = std::uint64_t{4} << 30;
constexpr std::uint8_t kUnixSystem = 3;
constexpr std::uint32_t kFileTypeMask = 0170000, kRegularFile = 0100000, kFolder = 0040000;

std::unexpected<std::string> invalid(std::string_view why) {
    return std::unexpected("invalid zip archive: " + std::string(why));
}

std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(u16(d, at)) | static_cast<std::uint32_t>(u16(d, at + 2))
                                                        << 16;
}

// The end-of-directory record nearest the end (its comment may hold up to 65535 bytes).
std::expected<std::size_t, std::string> find_end_record(std::span<const std::uint8_t> archive) {
    if (archive.size() < kEndRecordSize) return invalid("too short");
    const std::size_t last = archive.size() - kEndRecordSize;
    const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (std::size_t at = last + 1; at-- > first;)
        if (u32(archive, at) == kEndOfDirectory &&
            at + kEndRecordSize + u16(archive, at + 20) <= archive.size())
            return at;
    return invalid("no end of central directory");
}

#ifdef KORVEL_HAVE_ZLIB
std::expected<void, std::string> inflate_into(std::span<const std::uint8_t> in,
                                              std::vector<std::uint8_t>& out) {
    if (in.size() > UINT_MAX || out.size() > UINT_MAX) return invalid("entry too large");
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return invalid("cannot start inflating");
    z.next_in = const_cast<Bytef*>(in.data()); // zlib does not write through next_in
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool complete = rc == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    if (!complete) return invalid("corrupt deflate data");
    return {};
}
#endif

std::string_view last_component(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Refuses absolute names, drive letters (and any ":", which Windows reads as a stream name) and
// ".." parts, in either separator.
bool safe_relative_name(std::string_view name) {
    if (name.empty() || name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
        return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool zip_deflate_supported() {
#ifdef KORVEL_HAVE_ZLIB
    return true;
#else
    return false;
#endif
}

std::uint32_t zip_crc32(std::span<const std::uint8_t> data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (auto b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::expected<std::vector<ZipEntry>, std::string>
list_zip_entries(std::span<const std::uint8_t> archive) {
    auto end = find_end_record(archive);
    if (!end) return std::unexpected(end.error());
    const std::size_t e = *end;
    if (u16(archive, e + 4) != 0 || u16(archive, e + 6) != 0) return invalid("multi-disk archive");
    const std::uint16_t count = u16(archive, e + 10);
    const std::uint32_t dir_size = u32(archive, e + 12);
    const std::uint32_t dir_offset = u32(archive, e + 16);
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF)
        return invalid("zip64 archives are not supported");
    if (dir_size > e) return invalid("central directory out of range");
    // Data put before the archive (or a spanning marker) shifts every offset by the same amount.
    const std::size_t dir_start = e - dir_size;
    if (dir_offset > dir_start) return invalid("central directory out of range");
    const std::size_t shift = dir_start - dir_offset;

    std::vector<ZipEntry> entries;
    std::size_t at = dir_start;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (e - at < kDirectoryHeaderSize || u32(archive, at) != kDirectoryHeader)
            return invalid("bad central directory entry");
        const std::size_t name_len = u16(archive, at + 28);
        const std::size_t record =
            kDirectoryHeaderSize + name_len + u16(archive, at + 30) + u16(archive, at + 32);
        if (e - at < record) return invalid("bad central directory entry");
        ZipEntry entry;
        entry.made_by_system = archive[at + 5];
        entry.external_attributes = u32(archive, at + 38);
        entry.flags = u16(archive, at + 8);
        entry.method = u16(archive, at + 10);
        entry.crc32 = u32(archive, at + 16);
        entry.compressed_size = u32(archive, at + 20);
        entry.uncompressed_size = u32(archive, at + 24);
        entry.local_header_offset = std::uint64_t{u32(archive, at + 42)} + shift;
        const auto* name =
            reinterpret_cast<const char*>(archive.data() + at + kDirectoryHeaderSize);
        entry.name.assign(name, name_len);
        entries.push_back(std::move(entry));
        at += record;
    }
    return entries;
}

std::expected<std::vector<std::uint8_t>, std::string>
extract_zip_entry(std::span<const std::uint8_t> archive, const ZipEntry& entry) {
    if (entry.flags & 1) return invalid("encrypted entries are not supported");
    const std::uint64_t lh = entry.local_header_offset;
    if (lh > archive.size() || archive.size() - lh < kLocalHeaderSize ||
        u32(archive, static_cast<std::size_t>(lh)) != kLocalHeader)
        return invalid("bad local header");
    const std::uint64_t data_at = lh + kLocalHeaderSize +
                                  u16(archive, static_cast<std::size_t>(lh + 26)) +
                                  u16(archive, static_cast<std::size_t>(lh + 28));
    if (data_at > archive.size() || archive.size() - data_at < entry.compressed_size)
        return invalid("entry data out of range");
    const auto data = archive.subspan(static_cast<std::size_t>(data_at),
                                      static_cast<std::size_t>(entry.compressed_size));

    std::vector<std::uint8_t> out;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) return invalid("bad stored size");
        out.assign(data.begin(), data.end());
    } else if (entry.method == 8) {
#ifdef KORVEL_HAVE_ZLIB
        if (entry.uncompressed_size > entry.compressed_size * kMaxDeflateRatio + 64)
            return invalid("bad deflated size");
        out.resize(static_cast<std::size_t>(entry.uncompressed_size));
        if (auto ok = inflate_into(data, out); !ok) return std::unexpected(ok.error());
#else
        return invalid("deflated entries are not supported by this build");
#endif
    } else {
        return invalid("compression method " + std::to_string(entry.method) + " is not supported");
    }
    if (zip_crc32(out) != entry.crc32) return invalid("CRC-32 mismatch");
    return out;
}

std::expected<ZipInstaller, std::string> find_zip_installer(const std::vector<ZipEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const auto file = last_component(entry.name);
        const auto dot = file.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        const auto ext = file.substr(dot + 1);
        if (ext != "exe" && ext != "msi") continue;
        if (!safe_relative_name(entry.name))
            return std::unexpected("unsafe entry name in the archive: " + entry.name);
        return ZipInstaller{i, ext == "msi" ? InstallerKind::msi : InstallerKind::nsis,
                            std::string(file)};
    }
    return std::unexpected("binary for the current target not found in the archive");
}

namespace {

// The name's parts joined by "/", without empty or "." parts.
std::string plain_name(std::string_view name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = std::min(name.find_first_of("/\\", start), name.size());
        const auto part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

bool is_folder_entry(const ZipEntry& entry) {
    return entry.name.ends_with('/') || entry.name.ends_with('\\');
}

std::expected<void, std::string> check_entries(const std::vector<ZipEntry>& entries) {
    std::set<std::string> names;
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        if (!safe_relative_name(entry.name) || plain_name(entry.name).empty())
            return std::unexpected("unsafe entry name in the archive: " + entry.name);
        if (entry.made_by_system == kUnixSystem) {
            const std::uint32_t type = (entry.external_attributes >> 16) & kFileTypeMask;
            if (type != 0 && type != kRegularFile && type != kFolder)
                return std::unexpected("links and special files are not allowed in the archive: " +
                                       entry.name);
        }
        if (!names.insert(plain_name(entry.name)).second)
            return std::unexpected("an entry name is given twice in the archive: " + entry.name);
        total += entry.uncompressed_size;
        if (total > kMaxUnpackedSize) return invalid("the entries are too large together");
    }
    return {};
}

} // namespace

std::expected<UnpackedArchive, std::string> unpack_zip(std::span<const std::uint8_t> archive,
                                                       const ZipSink& sink) {
    auto entries = list_zip_entries(archive);
    if (!entries) return std::unexpected(entries.error());
    if (auto ok = check_entries(*entries); !ok) return std::unexpected(ok.error());
    auto found = find_zip_installer(*entries);
    if (!found) return std::unexpected(found.error());

    std::vector<std::string> made; // in order, taken back in reverse on failure
    std::set<std::string> folders;
    auto fail = [&](std::string error) {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            sink.remove(*it);
        return std::unexpected(std::move(error));
    };
    auto make_folders = [&](const std::string& name,
                            bool last_too) -> std::expected<void, std::string> {
        for (std::size_t slash = name.find('/');; slash = name.find('/', slash + 1)) {
            if (slash == std::string::npos && !last_too) return {};
            std::string folder = name.substr(0, slash);
            if (folders.insert(folder).second) {
                if (auto ok = sink.make_folder(folder); !ok) return ok;
                made.push_back(folder);
            }
            if (slash == std::string::npos) return {};
        }
    };
    for (const auto& entry : *entries) {
        const std::string name = plain_name(entry.name);
        if (is_folder_entry(entry)) {
            if (auto ok = make_folders(name, true); !ok) return fail(ok.error());
            continue;
        }
        if (auto ok = make_folders(name, false); !ok) return fail(ok.error());
        auto bytes = extract_zip_entry(archive, entry);
        if (!bytes) return fail(bytes.error());
        if (auto ok = sink.write_file(name, *bytes); !ok) return fail(ok.error());
        made.push_back(name);
    }
    return UnpackedArchive{plain_name((*entries)[found->index].name), found->kind};
}

} // namespace shell::updater
