// Windows: the page API's base folders are known folders; the ones Windows has no folder for
// (executable, fonts of the user, runtime) are an "unknown path".
#include "command_groups/base_dirs.h"
#include "known_folder.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace shell::detail {
namespace {

using Folder = std::expected<std::filesystem::path, std::string>;

Folder unknown() {
    return std::unexpected(std::string("unknown path"));
}

// A failed lookup gives the same error as a folder Windows does not have, so callers cannot tell
// the two apart.
Folder known(const GUID& id) {
    auto folder = win32::known_folder(id);
    if (!folder) return unknown();
    return folder;
}

// Passes a failed base on unchanged; otherwise adds the application's identifier as one more path
// component, without creating the folder.
Folder with_identifier(const App& app, Folder base) {
    if (!base) return base;
    return *base / app.context.config.identifier;
}

} // namespace

// The numbers are the interface to the caller and must keep their meaning. Values 1 to 23 all have
// a case, and several share a folder: 2 and 5 are both local app data, 3 and 4 both roaming.
Folder base_directory(const App& app, int directory) {
    switch (directory) {
    case 1:
        return known(FOLDERID_Music);
    case 2:
        return known(FOLDERID_LocalAppData);
    case 3:
    case 4:
        return known(FOLDERID_RoamingAppData);
    case 5:
        return known(FOLDERID_LocalAppData);
    case 6:
        return known(FOLDERID_Documents);
    case 7:
        return known(FOLDERID_Downloads);
    case 8:
        return known(FOLDERID_Pictures);
    case 9:
        return known(FOLDERID_Public);
    case 10:
        return known(FOLDERID_Videos);
    case 11: {
        auto folder = win32::program_folder();
        if (!folder) return unknown();
        return folder;
    }
    case 12: {
        // With an error code the call reports failure here instead of throwing through a function
        // that returns its errors.
        std::error_code ec;
        auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec) return unknown();
        return tmp;
    }
    case 13:
        return with_identifier(app, known(FOLDERID_RoamingAppData));
    case 14:
        return app_data_dir(app);
    case 15:
        return app_local_data_dir(app);
    case 16:
        return with_identifier(app, known(FOLDERID_LocalAppData));
    case 17: { // where the client keeps its startup logs, as on Linux
        auto data = app_data_dir(app);
        if (!data) return data;
        return *data / "logs";
    }
    case 18:
        return known(FOLDERID_Desktop);
    case 19:
    // Valid numbers without a folder on Windows, so they get "unknown path" and not the error for
    // a bad number.
    case 20:
    case 22:
        return unknown();
    case 21:
        return known(FOLDERID_Profile);
    case 23:
        return known(FOLDERID_Templates);
    }
    // Only numbers outside 1 to 23 get here: 24 gives "unknown base directory 24".
    return std::unexpected("unknown base directory " + std::to_string(directory));
}

} // namespace shell::detail
