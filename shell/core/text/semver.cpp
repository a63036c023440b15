/*
 * Parses, prints and orders semantic versions. parse_semver cuts the text at '+' and then at '-',
 * and checks each piece through small helpers that hand back the first error as text. It stores
 * numbers as 64-bit integers and identifiers as strings. Comparison leans on what parsing has
 * established, such as non-empty identifiers, and goes from the major number down to the build
 * metadata. The functions share no state.
 */
#include <shell/semver.h>

#include <algorithm>
#include <charconv>

namespace shell {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ident_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// The digit check comes first, so from_chars can fail only by overflow: "18446744073709551616" is
// refused, while one less is accepted. A lone "0" passes the leading zero check, "01" does not.
std::expected<std::uint64_t, std::string> numeric(std::string_view s, std::string_view what) {
    if (!all_digits(s)) return std::unexpected("invalid " + std::string(what) + " number: \"" + std::string(s) + "\"");
    if (s.size() > 1 && s[0] == '0')
        return std::unexpected("invalid leading zero in " + std::string(what) + " number");
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::unexpected("value of " + std::string(what) + " number exceeds u64::MAX");
    return v;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty input gives one empty
// piece; callers rely on this to reject stray dots. The pieces are views into s and must not
// outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        // On the last piece pos is npos; the huge count this yields is clamped by substr to the
        // rest of s.
        out.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, bool pre) {
    std::vector<std::string> out;
    for (auto id : split(s, '.')) {
        if (!ident_chars(id)) return std::unexpected(std::string("invalid ") + (pre ? "pre-release" : "build metadata") + " identifier");
        // Build metadata may have leading zeros: "1.0.0+001" parses, "1.0.0-001" does not.
        if (pre && all_digits(id) && id.size() > 1 && id[0] == '0')
            return std::unexpected(std::string("invalid leading zero in pre-release identifier"));
        out.emplace_back(id);
    }
    return out;
}

std::strong_ordering compare_ident(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        if (a.size() != b.size()) return a.size() <=> b.size(); // no leading zeros: longer is larger
        return a <=> b;
    }
    if (an) return std::strong_ordering::less; // numeric identifiers sort before alphanumeric ones
    if (bn) return std::strong_ordering::greater;
    return a <=> b;
}

// The first differing identifier decides. When one list is a prefix of the other, the shorter
// sorts first: "alpha" before "alpha.1".
std::strong_ordering compare_list(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_ident(a[i], b[i]); c != 0) return c;
    return a.size() <=> b.size();
}

} // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
    SemVer v;
    std::string_view core = text;
    std::string_view build, pre;
    // Build metadata is cut off before the search for '-', because it may itself hold dashes:
    // "1.0.0+a-b" has no pre-release part.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (build.empty()) return std::unexpected(std::string("empty identifier segment in build metadata"));
    }
    bool has_pre = false;
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
    // single identifier "a-b".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
        if (pre.empty()) return std::unexpected(std::string("empty identifier segment in pre-release identifier"));
    }
    auto parts = split(core, '.');
    if (parts.size() != 3) return std::unexpected(std::string("unexpected end of input while parsing version, expected major.minor.patch"));
    auto ma = numeric(parts[0], "major");
    if (!ma) return std::unexpected(ma.error());
    auto mi = numeric(parts[1], "minor");
    if (!mi) return std::unexpected(mi.error());
    auto pa = numeric(parts[2], "patch");
    if (!pa) return std::unexpected(pa.error());
    v.major = *ma;
    v.minor = *mi;
    v.patch = *pa;
    if (has_pre) {
        auto ids = identifiers(pre, true);
        if (!ids) return std::unexpected(ids.error());
        v.pre = std::move(*ids);
    }
    if (!build.empty()) {
        auto ids = identifiers(build, false);
        if (!ids) return std::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::string semver_to_string(const SemVer& v) {
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    for (std::size_t i = 0; i < v.pre.size(); ++i) s += (i == 0 ? "-" : ".") + v.pre[i];
    for (std::size_t i = 0; i < v.build.size(); ++i) s += (i == 0 ? "+" : ".") + v.build[i];
    return s;
}

// Build metadata takes part in the order, so "1.0.0+a" and "1.0.0+b" are neither equivalent here
// nor equal in semver_equal.
std::strong_ordering semver_compare(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without pre-release identifiers orders after one with them.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_list(a.pre, b.pre); c != 0) return c;
    // The reverse of the pre-release rule: a version without build metadata sorts before the same
    // version with it.
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_list(a.build, b.build);
}

bool semver_equal(const SemVer& a, const SemVer& b) { return semver_compare(a, b) == 0; }

} // namespace shell
