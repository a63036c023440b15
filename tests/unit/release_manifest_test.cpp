/*
 * Runs small manifest bodies through the JSON step and then the release reader, and checks either
 * the resulting fields or the exact error text. Platform choice is tested on top of that: the key
 * list built from an updater is matched against the entries of a manifest that was read. The later
 * tests cover the settings side, where endpoint templates are filled from an updater's fields,
 * settings JSON is turned into an updater, and decimal text is read as a number. The error strings
 * are compared in full, so rewording a message in the readers breaks these tests.
 */
#include "updater_plugin/endpoints.h"
#include "updater_plugin/release_manifest.h"
#include "updater_plugin/updater_internal.h"

#include <gtest/gtest.h>
#include <shell/semver.h>
#include <shell/url.h>

namespace {

using namespace shell::detail;

// Joins both stages and marks errors of the first with "parse: ", so an expected text also shows
// which stage refused the body: JSON limits and syntax carry the prefix, wrong fields do not.
std::expected<ReleaseManifest, std::string> read(const std::string& text) {
    auto json = parse_manifest_json(text);
    if (!json) return std::unexpected("parse: " + json.error());
    return read_release_manifest(*json);
}

// Bare members without commas or braces. Each body adds its own, which lets a test drop, repeat or
// nest one of them.
const std::string sig = R"("signature":"c2ln")";
const std::string url = R"("url":"https://u.example/p")";

TEST(Manifest, ReadsValidForms) {
    // Accepted together here: a leading v on the version, null notes, a leap day, a seconds value
    // of 60.5 and a numeric offset.
    auto a = read(
        R"({"version":"v1.6.1-korvel.1","notes":null,"pub_date":"2024-02-29T23:59:60.5+02:00",)" +
        url + "," + sig + "}");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(shell::semver_to_string(a->version), "1.6.1-korvel.1");
    EXPECT_EQ(a->url, "https://u.example/p");
    // The version may come under `name`, and more than one leading v is dropped: "vv2.0.0" reads
    // as 2.0.0.
    auto b = read(
        R"({"name":"vv2.0.0","notes":"n","extra":[1,{"url":1}],"platforms":{"linux-x86_64":{)" +
        url + "," + sig + "}}}");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(shell::semver_to_string(b->version), "2.0.0");
    EXPECT_EQ(b->notes, "n");
    EXPECT_FALSE(b->url); // the platform entries replace the top-level members
    // Names repeat freely in objects the reader does not look at, however many there are.
    std::string wide = R"({"version":"1.0.0","extra":{"version":1,"version":2)";
    for (int i = 0; i < 50000; ++i)
        wide += R"(,"k":)" + std::to_string(i);
    // The first literal closes `extra`. Inside a platform entry a repeated `version` is ignored
    // too, whereas a repeated `url` there is an error.
    auto c =
        read(wide + R"(},"platforms":{"p":{"version":1,"version":2,)" + url + "," + sig + "}}}");
    ASSERT_TRUE(c) << c.error();
}

TEST(Manifest, HostileBodiesAreRefusedByTheirLimits) {
    // 225000 opening and as many closing brackets make 450000 bytes, well under the size limit, so
    // it is the depth limit that answers.
    const std::string deep(225000, '[');
    EXPECT_EQ(read(deep + std::string(225000, ']')).error(),
              "parse: JSON nested deeper than 128 levels");
    // This text is also unfinished, but the depth is reported first.
    EXPECT_EQ(read(R"({"a":)" + deep).error(), "parse: JSON nested deeper than 128 levels");
    // 127 levels stay within the limit of 128, so the JSON step passes and the release reader
    // objects to the outer array.
    std::string nested = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(read(nested).error(), "invalid type: sequence, expected struct RemoteRelease");
    // One byte over 1 << 20. The body is only spaces, which is no JSON value either, yet the size
    // is what gets reported.
    EXPECT_EQ(read(std::string((1u << 20) + 1, ' ')).error(),
              "parse: JSON text of 1048577 bytes is larger than the limit of 1048576");
}

TEST(Manifest, RejectsWithTheReadersTexts) {
    struct Row {
        std::string json;
        std::string error;
    };
    // `name` and `version` fill the same field, so giving both counts as a duplicate `version`. A
    // missing `url` or `signature` is worded differently at the top level and inside a platform
    // entry.
    const Row rows[] = {
        {"{" + url + "," + sig + "}", "missing field `version`"},
        {R"({"version":"1.0.0","name":"1.0.0",)" + url + "," + sig + "}",
         "duplicate field `version`"},
        {R"({"version":"1.0.0","version":"1.0.1",)" + url + "," + sig + "}",
         "duplicate field `version`"},
        {R"({"version":1,)" + url + "," + sig + "}",
         "invalid type: integer `1`, expected a string"},
        {R"({"version":"1.0.0","notes":5,)" + url + "," + sig + "}",
         "invalid type: integer `5`, expected a string"},
        {R"({"version":"1.0.0",)" + sig + "}",
         "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0",)" + url + "}",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","pub_date":"2024-13-01T00:00:00Z",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: the 'month' component could not be parsed"},
        {R"({"version":"1.0.0","pub_date":"2024-02-30T00:00:00Z",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: the 'day' component could not be parsed"},
        {R"({"version":"1.0.0","pub_date":"2024-01-01 00:00:00Z",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: a character literal was not valid"},
        {R"({"version":"1.0.0","pub_date":"2024-01-01T00:00:00",)" + url + "," + sig + "}",
         "invalid value for `pub_date`: premature end of input"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{)" + url + "}}}",
         "missing field `signature`"},
        {R"({"version":"1.0.0","platforms":{"other":{)" + sig + "}}}", "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{)" + url + "," + url + "," + sig +
             "}}}",
         "duplicate field `url`"},
        {R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map"},
        {R"(["1.0.0"])", "invalid type: sequence, expected struct RemoteRelease"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto r = read(row.json);
        // Must stop the test on success, because error() may not be called on a result that holds
        // a value.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), row.error);
    }
    // Texts of the URL and version readers pass through unchanged.
    auto bad_url = read(R"({"version":"1.0.0","url":"not a url",)" + sig + "}");
    ASSERT_FALSE(bad_url);
    // The expected text is taken from the URL reader itself, so this checks only that nothing is
    // added to it or lost.
    EXPECT_EQ(bad_url.error(), shell::parse_url("not a url").error());
    auto bad_version = read(R"({"version":"1.0",)" + url + "," + sig + "}");
    ASSERT_FALSE(bad_version);
    EXPECT_EQ(bad_version.error(), shell::parse_semver("1.0").error());
}

TEST(Manifest, PlatformKeysInOrderAndTheMissingText) {
    shell::Updater u;
    u.target = "linux";
    u.arch = "x86_64";
    u.bundle_type = "appimage";
    auto keys = platform_keys(u);
    // The order matters: the key with the bundle type comes before the plain target and
    // architecture.
    ASSERT_EQ(keys, (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
    auto m =
        read(R"({"version":"1.0.0","platforms":{"windows-x86_64":{)" + url + "," + sig + "}}}");
    // A manifest for other platforms only still reads without error; the failure comes when a
    // download is selected.
    ASSERT_TRUE(m);
    auto chosen = select_download(*m, keys);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), "None of the fallback platforms `[\"linux-x86_64-appimage\", "
                              "\"linux-x86_64\"]` were found in the response `platforms` object");
    // With this bundle type the longer key is left out, leaving one key.
    u.bundle_type = "unknown";
    EXPECT_EQ(platform_keys(u), (std::vector<std::string>{"linux-x86_64"}));
}

TEST(UpdaterSettings, TemplatesAndVersionEncoding) {
    shell::Updater u;
    u.current_version = *shell::parse_semver("1.6.0-korvel.5");
    u.target = "linux";
    u.arch = "x86_64";
    u.bundle_type = "appimage";
    // Parsed endpoints carry the braces percent-encoded; both spellings are filled.
    EXPECT_EQ(fill_endpoint("https://h.example/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
                            "%7B%7Bcurrent_version%7D%7D?b={{bundle_type}}&t={{target}}",
                            u),
              "https://h.example/u/linux/x86_64/1.6.0-korvel.5?b=appimage&t=linux");
    // The plus of build metadata must arrive as %2B, while dots and hyphens stay as they are.
    u.current_version = *shell::parse_semver("1.6.0+b.1");
    EXPECT_EQ(fill_endpoint("https://h.example/{{current_version}}", u),
              "https://h.example/1.6.0%2Bb.1");
    EXPECT_EQ(encode_version_for_url("1.6.0-korvel.5"), "1.6.0-korvel.5");
    // Control bytes and bytes above ASCII are encoded one by one, so the two-byte character gives
    // %C3%A9; the space and tilde are kept.
    EXPECT_EQ(encode_version_for_url("1.0.0+b.1\x7f\x01\xc3\xa9 ~"), "1.0.0%2Bb.1%7F%01%C3%A9 ~");
}

TEST(UpdaterSettings, BuildRules) {
    auto semver = *shell::parse_semver("1.6.0-korvel.5");
    struct Row {
        shell::Json settings;
        std::string error;
    };
    // Null settings and an empty list give the same error. One endpoint with a refused scheme
    // fails the whole build, even after a good https one.
    const Row rows[] = {
        {shell::Json(), "Updater does not have any endpoints set."},
        {{{"endpoints", shell::Json::array()}}, "Updater does not have any endpoints set."},
        {{{"endpoints", {"http://h.example/latest.json"}}},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{{"endpoints", {"https://h.example/a", "ftp://h.example/b"}}},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{{"endpoints", "https://h.example/a"}},
         "invalid type: string \"https://h.example/a\", expected a sequence"},
    };
    for (const auto& row : rows) {
        auto built = updater_build_from(row.settings, semver);
        ASSERT_FALSE(built) << row.settings.dump();
        EXPECT_EQ(built.error(), row.error);
    }
    auto built =
        updater_build_from({{"endpoints", {"https://h.example/a"}}, {"pubkey", "k"}}, semver);
    ASSERT_TRUE(built) << built.error();
    // On Linux this link names the running program, so the expected path is the test binary's own.
    EXPECT_EQ(built->executable, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(built->extract_path, built->executable.parent_path());
    EXPECT_EQ(built->target, "linux");
    EXPECT_EQ(built->bundle_type, "appimage");
}

TEST(UpdaterSettings, NumberRule) {
    // Leading zeros do not count towards overflow: these 22 digits are 2^64 - 1, the largest value
    // that fits.
    EXPECT_EQ(shell::read_number_text("0018446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(shell::read_number_text("+7"), 7u);
    // 18446744073709551616 is one past the maximum and must be refused, not wrapped to 0. A sign
    // needs digits after it, and surrounding spaces are not skipped.
    for (const char* bad : {"", "+", "-", "-1", "++1", " 1", "1 ", "18446744073709551616", "1x"})
        EXPECT_FALSE(shell::read_number_text(bad)) << bad;
}

} // namespace
