/*
 * Turns the JSON answer of an update server into a checked release record and picks the download
 * for the running platform. parse_manifest_json parses the body while a callback notes repeated
 * members, which the finished JSON value can no longer show. read_release_manifest needs both
 * results; it fills either a map of platforms or a single url and signature, and select_download
 * builds on exactly that choice. Publication dates pass through a small hand-written RFC 3339
 * reader. The first problem found ends the work with an error text.
 */
#include "updater_plugin/release_manifest.h"

#include <shell/url.h>
#include <unordered_set>

namespace shell::detail {
namespace {

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// path is empty for the top object and "platforms/" plus the key for an entry; it must be spelled
// just as KeyTracker::open builds it, or repeats go unseen.
bool duplicated(const DuplicateMembers& dups, const std::string& path, const std::string& member) {
    return dups.contains({path, member});
}

std::expected<std::optional<std::string>, std::string>
optional_string(const Json& object, const char* member, bool null_allowed) {
    auto it = object.find(member);
    // Absent gives nullopt, and so does null when allowed; otherwise null is reported as a wrong
    // type, not as a missing field.
    if (it == object.end() || (null_allowed && it->is_null())) return std::nullopt;
    if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
    return it->get<std::string>();
}

std::expected<std::string, std::string> url_member(const Json& object, const char* member,
                                                   const char* missing) {
    auto text = optional_string(object, member, false);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::unexpected(std::string(missing));
    auto url = parse_url(**text);
    if (!url) return std::unexpected(url.error());
    // The URL parser's href is kept, not the text as it stood in the manifest.
    return url->href;
}

std::expected<PlatformEntry, std::string>
read_platform_entry(const Json& entry, const DuplicateMembers& dups, const std::string& path) {
    if (!entry.is_object()) return std::unexpected(invalid_type(entry, "struct PlatformEntry"));
    for (const char* m : {"url", "signature"})
        if (duplicated(dups, path, m))
            return std::unexpected("duplicate field `" + std::string(m) + "`");
    auto url = url_member(entry, "url", "missing field `url`");
    if (!url) return std::unexpected(url.error());
    auto signature = optional_string(entry, "signature", false);
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return std::unexpected(std::string("missing field `signature`"));
    return PlatformEntry{*url, **signature};
}

// Keeps the member names of the objects the reader looks at (the top and each platform entry),
// one set per open object, so that tracking stays linear however the body is built.
struct KeyTracker {
    enum class Role { top, platforms, platform_entry, other };
    struct Level {
        Role role = Role::other;
        bool is_object = false;
        std::string path; // of a tracked object
        std::unordered_set<std::string> seen;
        std::string last_key;
    };
    std::vector<Level> levels;
    DuplicateMembers duplicates;

    // For {"platforms":{"a":{"url":"x"}}} the first object is top, the second becomes platforms
    // because the parent's last key says so, and the third is a platform_entry with path
    // "platforms/a". Objects inside an array or further down are other. Arrays get a level too, so
    // that an end event pops the level its own start pushed.
    void open(bool is_object) {
        Level level;
        level.is_object = is_object;
        if (levels.empty()) {
            level.role = is_object ? Role::top : Role::other;
        } else if (const Level& parent = levels.back(); is_object && parent.is_object) {
            if (parent.role == Role::top && parent.last_key == "platforms")
                level.role = Role::platforms;
            else if (parent.role == Role::platforms) {
                level.role = Role::platform_entry;
                level.path = "platforms/" + parent.last_key;
            }
        }
        // parent refers into levels, so the new level is completed before this call, which may
        // move the elements.
        levels.push_back(std::move(level));
    }

    void key(std::string key) {
        Level& level = levels.back();
        if (level.role == Role::top || level.role == Role::platform_entry) {
            // "name" is another spelling of "version" at the top.
            std::string canonical = level.role == Role::top && key == "name" ? "version" : key;
            // With "name" and then "version" at the top, the second insert of "version" fails, and
            // the empty path with "version" is recorded.
            if (!level.seen.insert(canonical).second)
                duplicates.emplace(level.path, std::move(canonical));
        }
        // Comes last because the move empties key; open reads last_key when the value of this
        // member turns out to be an object.
        level.last_key = std::move(key);
    }
};

} // namespace

std::expected<ManifestJson, std::string> parse_manifest_json(std::string_view body,
                                                             JsonLimits limits) {
    KeyTracker tracker;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        if (event == E::object_start || event == E::array_start)
            tracker.open(event == E::object_start);
        else if ((event == E::object_end || event == E::array_end) && !tracker.levels.empty())
            tracker.levels.pop_back();
        else if (event == E::key && !tracker.levels.empty())
            tracker.key(parsed.get<std::string>());
    };
    auto value = parse_json_bounded(body, limits, watch);
    if (!value) return std::unexpected(value.error());
    return ManifestJson{std::move(*value), std::move(tracker.duplicates)};
}

std::expected<ReleaseManifest, std::string> read_release_manifest(const ManifestJson& json) {
    const Json& m = json.value;
    if (!m.is_object()) return std::unexpected(invalid_type(m, "struct RemoteRelease"));
    for (const char* member : {"version", "notes", "pub_date", "platforms", "url", "signature"})
        if (duplicated(json.duplicates, "", member))
            return std::unexpected("duplicate field `" + std::string(member) + "`");
    ReleaseManifest r;

    // With both spellings present the duplicate check above has already returned, so at most one
    // of them is found here.
    auto version_it = m.find("version");
    if (version_it == m.end()) version_it = m.find("name");
    if (version_it == m.end()) return std::unexpected(std::string("missing field `version`"));
    if (!version_it->is_string()) return std::unexpected(invalid_type(*version_it, "a string"));
    std::string_view version_text = version_it->get_ref<const std::string&>();
    // Every leading v goes, so "v1.2.3" is parsed as "1.2.3"; the view only borrows from the JSON
    // string.
    while (version_text.starts_with('v'))
        version_text.remove_prefix(1);
    auto version = parse_semver(version_text);
    if (!version) return std::unexpected(version.error());
    r.version = *version;

    auto notes = optional_string(m, "notes", true);
    if (!notes) return std::unexpected(notes.error());
    r.notes = *notes;

    auto date = optional_string(m, "pub_date", true);
    if (!date) return std::unexpected(date.error());
    if (*date) {
        if (auto ok = check_rfc3339(**date); !ok)
            return std::unexpected("invalid value for `pub_date`: " + ok.error());
        r.pub_date = *date;
    }

    // A platforms object takes precedence: url and signature at the top are then not read and stay
    // unset in r. Null counts as absent and leads to the single download below.
    if (auto p = m.find("platforms"); p != m.end() && !p->is_null()) {
        if (!p->is_object()) return std::unexpected(invalid_type(*p, "a map"));
        std::map<std::string, PlatformEntry> platforms;
        for (const auto& [key, entry] : p->items()) {
            // One unreadable entry fails the whole manifest, even if it is for another platform.
            auto read = read_platform_entry(entry, json.duplicates, "platforms/" + key);
            if (!read) return std::unexpected(read.error());
            platforms.emplace(key, *read);
        }
        r.platforms = std::move(platforms);
        return r;
    }
    auto url = url_member(m, "url", "the `url` field was not set on the updater response");
    if (!url) return std::unexpected(url.error());
    r.url = *url;
    auto signature = optional_string(m, "signature", false);
    if (!signature) return std::unexpected(signature.error());
    if (!*signature)
        return std::unexpected(
            std::string("the `signature` field was not set on the updater response"));
    r.signature = *signature;
    return r;
}

std::expected<PlatformEntry, std::string> select_download(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys) {
    // Relies on read_release_manifest having set either platforms or both url and signature; the
    // optionals are dereferenced without a test.
    if (!manifest.platforms) return PlatformEntry{*manifest.url, *manifest.signature};
    // The order of keys is the order of preference: the first one found in the map wins.
    for (const auto& key : keys)
        if (auto it = manifest.platforms->find(key); it != manifest.platforms->end())
            return it->second;
    std::string list = "[";
    // Keys a and b give ["a", "b"], and no keys give [].
    for (std::size_t i = 0; i < keys.size(); ++i)
        list += (i ? ", \"" : "\"") + keys[i] + "\"";
    list += "]";
    return std::unexpected("None of the fallback platforms `" + list +
                           "` were found in the response `platforms` object");
}

namespace {

struct DateReader {
    std::string_view s;
    std::size_t at = 0;

    // Reads exactly n digits: "07" gives 0, then 0 * 10 + 7 = 7. The position moves only when all
    // n are digits. Too short a rest is reported before any character is looked at.
    std::expected<unsigned, std::string> digits(std::size_t n, const char* component) {
        if (at + n > s.size()) return std::unexpected(std::string("premature end of input"));
        unsigned v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            char c = s[at + i];
            if (c < '0' || c > '9')
                return std::unexpected("the '" + std::string(component) +
                                       "' component could not be parsed");
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        at += n;
        return v;
    }
    std::expected<void, std::string> literal(std::string_view options) {
        if (at >= s.size()) return std::unexpected(std::string("premature end of input"));
        if (options.find(s[at]) == std::string_view::npos)
            return std::unexpected(std::string("a character literal was not valid"));
        ++at;
        return {};
    }
};

std::string out_of_range(const char* component) {
    return "the '" + std::string(component) + "' component could not be parsed";
}

// 2024 and 2000 are leap years, 1900 is not.
bool leap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

// Reads the six numbers first and checks their ranges afterwards. "2024-02-29T23:59:60Z" gives
// 2024, 2, 29, 23, 59 and 60: February has 28 + 1 days, second 60 passes because the minute is 59,
// and the Z at index 19 ends the 20 characters.
std::expected<void, std::string> check_rfc3339(std::string_view text) {
    DateReader r{text};
    struct Part {
        std::size_t width;
        const char* name;
        const char* after;
    };
    unsigned values[6] = {};
    const Part parts[] = {{4, "year", "-"}, {2, "month", "-"},  {2, "day", "Tt"},
                          {2, "hour", ":"}, {2, "minute", ":"}, {2, "second", ""}};
    for (std::size_t i = 0; i < 6; ++i) {
        auto v = r.digits(parts[i].width, parts[i].name);
        if (!v) return std::unexpected(v.error());
        values[i] = *v;
        // Seconds have no fixed follower, since a fraction, a Z or an offset may come next.
        // literal would fail on an empty option list, so it is skipped.
        if (*parts[i].after)
            if (auto ok = r.literal(parts[i].after); !ok) return ok;
    }
    static const unsigned month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before month_days is indexed: month 0 or 13 would read outside the table.
    if (values[1] < 1 || values[1] > 12) return std::unexpected(out_of_range("month"));
    unsigned days = month_days[values[1] - 1] + (values[1] == 2 && leap(values[0]) ? 1 : 0);
    if (values[2] < 1 || values[2] > days) return std::unexpected(out_of_range("day"));
    if (values[3] > 23) return std::unexpected(out_of_range("hour"));
    if (values[4] > 59) return std::unexpected(out_of_range("minute"));
    if (values[5] > 60 || (values[5] == 60 && values[4] != 59))
        return std::unexpected(out_of_range("second"));
    if (r.at < text.size() && text[r.at] == '.') {
        ++r.at;
        std::size_t start = r.at;
        while (r.at < text.size() && text[r.at] >= '0' && text[r.at] <= '9')
            ++r.at;
        // A point needs at least one digit after it; there is no upper limit on their number.
        if (r.at == start) return std::unexpected(out_of_range("subsecond"));
    }
    // The offset is mandatory, so "2024-01-01T00:00:00" ends here with an error.
    if (r.at >= text.size()) return std::unexpected(std::string("premature end of input"));
    if (text[r.at] == 'Z' || text[r.at] == 'z') {
        ++r.at;
    } else {
        if (auto ok = r.literal("+-"); !ok) return ok;
        auto h = r.digits(2, "offset hour");
        if (!h) return std::unexpected(h.error());
        if (auto ok = r.literal(":"); !ok) return ok;
        auto m = r.digits(2, "offset minute");
        if (!m) return std::unexpected(m.error());
        if (*h > 23) return std::unexpected(out_of_range("offset hour"));
        if (*m > 59) return std::unexpected(out_of_range("offset minute"));
    }
    if (r.at != text.size())
        return std::unexpected(
            std::string("unexpected trailing characters; the end of input was expected"));
    return {};
}

} // namespace shell::detail
