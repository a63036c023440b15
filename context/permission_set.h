#pragma once
// The page permission set: what pages of the main window may call, from which origins.
#include <shell/permissions.h>
#include <string_view>

namespace korvel {

// Expands the granted permission sets of `manifests` into grants for the window "main" and the
// chat origin `app_origin` ("https://host", no trailing slash). The manifests are copied into the
// result. A set reference that resolves to nothing or a pattern that does not compile is a broken
// invariant and ends the process.
shell::PagePermissionSet build_page_permission_set(const shell::ManifestTable& manifests,
                                                   std::string_view app_origin);

} // namespace korvel
