#pragma once
// The permission catalogue of the shell's nine command groups and eight of its plugins.
#include <shell/permissions.h>

namespace korvel {

// 18 manifests: for every command an "allow-" and a "deny-" permission, and a default set.
shell::ManifestTable build_manifest_table();

} // namespace korvel
