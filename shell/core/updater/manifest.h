#pragma once
// The release manifest an update endpoint answers with, read as strictly as a typed JSON
// reader would: required members, types, duplicated members and the RFC 3339 date.
#include <expected>
#include <map>
#include <optional>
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

// Members given twice, by the path of their object ("" for the top, "platforms/KEY").
using DuplicateMembers = std::vector<std::pair<std::string, std::string>>;

struct ManifestJson {
    Json value;
    DuplicateMembers duplicates;
};

// The body as JSON; the error is the JSON parser's text.
std::expected<ManifestJson, std::string> parse_manifest_json(std::string_view body);

// The JSON reader's verdict on a parsed body.
std::expected<ReleaseManifest, std::string> read_release_manifest(const ManifestJson& json);

// RFC 3339 date-time ("2024-05-01T12:00:00Z", "...+02:00", fractions allowed).
std::expected<void, std::string> check_rfc3339(std::string_view text);

// The download entry: the first of the platform keys present, or the top-level url and
// signature when there is no platforms object.
std::expected<PlatformEntry, std::string> select_download(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys);

} // namespace shell::detail
