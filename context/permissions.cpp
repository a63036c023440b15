/*
 * Builds the manifest table and expands it for the chat origin into one shared, read-only
 * permission set.
 */
#include "app_context.h"
#include "manifests.h"
#include "permission_set.h"
#include "window_icon.h"

#include <shell/permissions.h>

namespace korvel {

std::shared_ptr<const shell::PagePermissionSet> build_permissions() {
    return std::make_shared<const shell::PagePermissionSet>(
        build_page_permission_set(build_manifest_table(), APP_ORIGIN));
}

} // namespace korvel
