#pragma once
// File names for downloads: what a server or page suggests, made safe to create in the user's
// download folder, and the numbered names that keep an existing file where it is.
#include <string>
#include <string_view>

namespace shell::detail {

// The last path segment of the suggestion, with control and bidirectional-formatting
// characters (and invalid UTF-8) replaced by '_', no leading dots or blanks, no trailing
// blanks, at most 200 bytes with the extension kept; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "name (n).ext": the number goes before the last extension, as browsers number copies.
std::string numbered_download_name(std::string_view name, unsigned n);

} // namespace shell::detail
