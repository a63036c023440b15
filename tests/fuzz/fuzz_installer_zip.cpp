// Update archives are read before the installer in them is started.
#include "updater_plugin/installer.h"
#include "updater_plugin/installer_zip.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shell::updater;
    const std::span<const std::uint8_t> archive(data, size);
    (void)package_kind(archive);
    auto entries = list_zip_entries(archive);
    if (!entries) return 0;
    for (const auto& entry : *entries)
        (void)extract_zip_entry(archive, entry);
    (void)find_zip_installer(*entries);

    // Unpacking into a folder kept in memory: every name stays relative, nothing is made twice,
    // and a failure takes back everything it made.
    std::set<std::string> made;
    ZipSink sink;
    sink.make_folder = [&](const std::string& name) -> std::expected<void, std::string> {
        if (name.empty() || name.front() == '/' || !made.insert(name).second) __builtin_trap();
        return {};
    };
    sink.write_file = [&](const std::string& name,
                          std::span<const std::uint8_t>) -> std::expected<void, std::string> {
        if (name.empty() || name.front() == '/' || !made.insert(name).second) __builtin_trap();
        return {};
    };
    sink.remove = [&](const std::string& name) { made.erase(name); };
    if (!unpack_zip(archive, sink) && !made.empty()) __builtin_trap();
    return 0;
}
