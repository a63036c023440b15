#pragma once
// The release manifest an update endpoint answers with, read as strictly as a typed JSON
// reader would: required members, types, duplicated members and the RFC 3339 date.
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <shell/json.h>
#include <shell/semver.h>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    SemVer version; // leading "v" removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

// Members given twice, by the path of their object ("" for the top, "platforms/KEY"); only the
// objects the reader looks at are tracked.
using DuplicateMembers = std::set<std::pair<std::string, std::string>>;

struct ManifestJson {
    Json value;
    DuplicateMembers duplicates;
};

// A release JSON is small; a larger or deeper one comes from a hostile server.
inline constexpr JsonLimits manifest_json_limits{.max_bytes = 1u << 20, .max_depth = 128};

// The body as JSON; the error is the JSON parser's text, or which limit was passed. Linear in
// the body.
std::expected<ManifestJson, std::string>
parse_manifest_json(std::string_view body, JsonLimits limits = manifest_json_limits);

// The JSON reader's verdict on a parsed body.
std::expected<ReleaseManifest, std::string> read_release_manifest(const ManifestJson& json);

// RFC 3339 date-time ("2024-05-01T12:00:00Z", "...+02:00", fractions allowed).
std::expected<void, std::string> check_rfc3339(std::string_view text);

// The download entry: the first of the platform keys present, or the top-level url and
// signature when there is no platforms object.
std::expected<PlatformEntry, std::string> select_download(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys);

} // namespace shell::detail
