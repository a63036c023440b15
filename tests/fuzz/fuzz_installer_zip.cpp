// Update archives are read before the installer in them is started.
#include "updater/installer.h"
#include "updater/installer_zip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shell::updater;
    const std::span<const std::uint8_t> archive(data, size);
    (void)package_kind(archive);
    auto entries = list_zip_entries(archive);
    if (!entries) return 0;
    for (const auto& entry : *entries)
        (void)extract_zip_entry(archive, entry);
    (void)find_zip_installer(*entries);
    return 0;
}
