// Revealing items: Explorer opens each folder with its items selected; a folder the shell
// cannot show that way is opened as it is.
#include "handle.h"
#include "wide.h"
#include "win32_backend.h"

#include <shlobj.h>

namespace shell::win32 {
namespace {

inline void free_id_list(LPITEMIDLIST p) {
    ILFree(p);
}
using IdList = Owned<LPITEMIDLIST, free_id_list>;

std::expected<void, std::string> select_in_folder(const std::filesystem::path& folder,
                                                  const std::vector<std::filesystem::path>& items) {
    IdList dir(ILCreateFromPathW(folder.c_str()));
    if (!dir) return std::unexpected("cannot find " + narrow(folder.native()));
    std::vector<IdList> owned;
    std::vector<LPCITEMIDLIST> children; // the last part of each item's own list
    for (const auto& item : items) {
        IdList full(ILCreateFromPathW(item.c_str()));
        if (!full) return std::unexpected("cannot find " + narrow(item.native()));
        children.push_back(ILFindLastID(full.get()));
        owned.push_back(std::move(full));
    }
    HRESULT hr = SHOpenFolderAndSelectItems(dir.get(), static_cast<UINT>(children.size()),
                                            children.data(), 0);
    if (FAILED(hr)) return std::unexpected(os_error(static_cast<unsigned long>(hr)));
    return {};
}

} // namespace

void Win32Backend::reveal_items_impl(std::vector<std::filesystem::path> items, detail::Done done) {
    ComScope com(COINIT_APARTMENTTHREADED); // the shell's objects want a single-threaded one
    for (const auto& folder : detail::item_folders(items)) {
        std::vector<std::filesystem::path> inside;
        for (const auto& item : items)
            if (item.parent_path() == folder) inside.push_back(item);
        if (select_in_folder(folder, inside)) continue;
        if (auto r = open_with_system_handler(narrow(folder.native())); !r) return done(r);
    }
    done({});
}

} // namespace shell::win32
