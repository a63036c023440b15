/*
 * Checks update signatures end to end: the real minisign program makes keys and signs data, and
 * the updater's code decodes and verifies the result. The fixture creates its key pairs once per
 * suite in a temporary folder, and its tests sign through a shared file there, then alter the text
 * or bytes and compare exact error messages. Tests on the fixture are skipped when the program is
 * not installed. The version and base64 tables need no program and run regardless.
 */
#include "updater_plugin/minisign.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace shell::updater;

namespace {

// Shared ending of the version mismatch messages, kept in one place because both the fixture test
// and the table compare the full text.
const std::string kMismatchTail = ". The endpoint response may have been tampered with to force "
                                  "installing a different release.";

std::string b64(std::string_view bytes) {
    // The length libsodium reports includes a terminating NUL: one input byte gives 5, of which 4
    // are base64 characters. The buffer needs that room because sodium_bin2base64 writes the NUL
    // too.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back(); // the terminating NUL
    return out;
}

std::string read_file(const fs::path& p) {
    // Binary mode keeps line endings and signature text byte for byte. A file that cannot be
    // opened reads as an empty string, so the failure shows up later, in whatever decodes the
    // text.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a command run afterwards opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
}

// A view only, which owns nothing: the string behind it must outlive the use. A temporary argument
// lasts until the end of the full expression, long enough for a verify call written around it.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Line ends are dropped and a final newline adds no empty line, so join_lines gives back the same
// text when it ended in a newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Rewrites one base64 line of a minisign text through `edit` on its decoded bytes.
template <typename Edit>
std::string edit_record(const std::string& text, std::size_t line, Edit edit) {
    auto lines = lines_of(text);
    auto bytes = base64_decode(lines[line]);
    std::string raw(bytes->begin(), bytes->end());
    edit(raw);
    lines[line] = b64(raw);
    return join_lines(lines);
}

bool have_minisign() {
    // The shell's exit status is 0 only when it finds the command.
    return std::system("command -v minisign >/dev/null 2>&1") == 0;
}

// Two key pairs made with the reference tool, shared by the suite.
class Minisign : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaves dir_ empty, which TearDownTestSuite takes as nothing to remove.
        if (!have_minisign()) return;
        char tmpl[] = "/tmp/minisign-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const char* name : {"a", "b"}) {
            // -W makes a key without a password, so neither this command nor the later signing
            // stops to ask for one.
            auto cmd = "minisign -G -W -p '" + (dir_ / name).string() + ".pub' -s '" +
                       (dir_ / name).string() + ".key' >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void SetUp() override {
        // Skipping here, before each test body, keeps the tests away from keys that were never
        // made.
        if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    }

    static std::string pubkey_text(const char* who) {
        return read_file(dir_ / (std::string(who) + ".pub"));
    }
    // The updater takes the whole key file as base64, comment line included, so the key record
    // inside ends up encoded twice.
    static std::string pubkey(const char* who) { return b64(pubkey_text(who)); }

    // The .minisig text for `data` signed by `who`.
    static std::string sign(std::string_view data, const std::string& comment, bool legacy = false,
                            const char* who = "a") {
        const auto file = dir_ / "package";
        write_file(file, data);
        // The same file names serve every call. Removing the previous signature means a failed run
        // cannot hand back an old one as if it were new.
        fs::remove(dir_ / "package.minisig");
        // The comment goes to the shell between single quotes, so it must not contain one itself.
        // A tab passes through unchanged.
        auto cmd = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
                   (dir_ / who).string() + ".key' -m '" + file.string() + "' -t '" + comment +
                   "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return read_file(dir_ / "package.minisig");
    }

    // Static because the keys belong to the suite, not to one test object; empty means no keys
    // exist.
    static inline fs::path dir_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
    const std::string data = "package bytes\n\x01\x02";
    for (bool legacy : {false, true}) {
        auto sig = sign(data, "timestamp:1700000000\tfile:package", legacy);
        auto decoded = decode_minisign_signature(b64(sig));
        ASSERT_TRUE(decoded) << decoded.error();
        // By default minisign signs a hash of the data, while -l signs the data itself. The
        // decoder has to tell the two apart from the signature alone, since verification differs.
        EXPECT_EQ(decoded->prehashed, !legacy);
        EXPECT_EQ(decoded->trusted_comment, "timestamp:1700000000\tfile:package");
        auto ok = verify_update_signature(as_bytes(data), pubkey("a"), b64(sig), "1.6.1");
        EXPECT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
    }
}

TEST_F(Minisign, RejectsTamperedDataAndTrustedComment) {
    const std::string data(100000, 'x');
    for (bool legacy : {false, true}) {
        auto sig = sign(data, "timestamp:1", legacy);
        auto tampered = data;
        // One changed byte in the middle of 100000, with the length kept; the next check drops the
        // first byte instead.
        tampered[50000] = 'y';
        EXPECT_EQ(verify_update_signature(as_bytes(tampered), pubkey("a"), b64(sig), "1").error(),
                  "The signature verification failed");
        EXPECT_EQ(
            verify_update_signature(as_bytes(data.substr(1)), pubkey("a"), b64(sig), "1").error(),
            "The signature verification failed");

        auto lines = lines_of(sig);
        lines[2] = "trusted comment: timestamp:2";
        EXPECT_EQ(verify_update_signature(as_bytes(data), pubkey("a"), b64(join_lines(lines)), "1")
                      .error(),
                  "The signature verification failed");
    }
}

TEST_F(Minisign, RejectsOtherKeys) {
    const std::string data = "payload";
    auto sig = sign(data, "c", false, "b");
    // The key ids differ, and that gets its own message. Copying the id across, as below, gets
    // past this comparison and leaves the signature check itself to fail.
    EXPECT_EQ(verify_update_signature(as_bytes(data), pubkey("a"), b64(sig), "1").error(),
              "The signature was created with a different key than the one provided");

    // A key that claims the signer's id still cannot verify the signature.
    auto forged = parse_minisign_public_key(pubkey_text("a"));
    auto decoded = parse_minisign_signature(sig);
    ASSERT_TRUE(forged && decoded);
    forged->key_id = decoded->key_id;
    EXPECT_EQ(verify_minisign(*forged, *decoded, as_bytes(data)).error(),
              "The signature verification failed");
}

TEST_F(Minisign, SignedVersionMustMatchAnnouncedVersion) {
    const std::string data = "release";
    // The leading v is ignored when comparing with 1.6.1-korvel.1, yet the mismatch message quotes
    // the signed version as written, v included.
    auto sig = sign(data, "timestamp:1\tversion:v1.6.1-korvel.1");
    EXPECT_TRUE(verify_update_signature(as_bytes(data), pubkey("a"), b64(sig), "1.6.1-korvel.1"));
    EXPECT_EQ(verify_update_signature(as_bytes(data), pubkey("a"), b64(sig), "1.6.2").error(),
              "The update was signed for version v1.6.1-korvel.1 but the update endpoint "
              "announced version 1.6.2" +
                  kMismatchTail);
}

TEST(SignedVersion, FirstVersionFieldDecides) {
    struct Case {
        const char* comment;
        const char* announced;
        const char* signed_version; // nullptr: passes
    };
    // Fields are split at tabs and must start with version: exactly, so xversion: is passed over.
    // A comment without the field passes, but an empty field fails. Build metadata counts, so +b.1
    // differs from +b.2, and text that is no version, such as nightly, is compared with case.
    const Case cases[] = {
        {"timestamp:1\tversion:1.6.1-korvel.1", "1.6.1-korvel.1", nullptr},
        {"version:vv1.6.1-korvel.1", "1.6.1-korvel.1", nullptr},
        {"version:1.6.1", "v1.6.1", nullptr},
        {"timestamp:1\tfile:x", "9.9.9", nullptr},
        {"", "1.0.0", nullptr},
        {"xversion:2.0.0\tversion:1.0.0", "1.0.0", nullptr},
        {"version: 1.0.0", "1.0.0", " 1.0.0"},
        {"version:1.6.1-korvel.1", "1.6.1-korvel.2", "1.6.1-korvel.1"},
        {"version:1.6.1+b.1", "1.6.1+b.2", "1.6.1+b.1"},
        {"version:1.0.0\tversion:2.0.0", "2.0.0", "1.0.0"},
        {"version:nightly", "nightly", nullptr},
        {"version:nightly", "Nightly", "nightly"},
        {"version:", "1.0.0", ""},
    };
    for (const auto& c : cases) {
        auto r = check_signed_version(c.comment, c.announced);
        // Tests the pointer, not the text: the empty string in the last case is an expected
        // failure with nothing between the words of the message.
        if (!c.signed_version) {
            EXPECT_TRUE(r) << c.comment << " / " << c.announced;
        } else {
            ASSERT_FALSE(r) << c.comment << " / " << c.announced;
            EXPECT_EQ(r.error(), std::string("The update was signed for version ") +
                                     c.signed_version +
                                     " but the update endpoint announced version " + c.announced +
                                     kMismatchTail);
        }
    }
}

TEST(Base64, DecodesStrictPaddedText) {
    struct Case {
        const char* text;
        const char* decoded; // nullptr: fails with `error`
        const char* error;
    };
    // Unused low bits of the last symbol must be zero. In Zh== the h has value 33, binary 100001,
    // and its last four bits are left over, so it is refused, while g, 100000, passes. In Zm9= the
    // 9 is 61, binary 111101, with two bits left over. The numbers in the messages are the
    // character's ASCII code and its offset.
    const Case cases[] = {
        {"", "", nullptr},
        {"Zg==", "f", nullptr},
        {"Zm8=", "fo", nullptr},
        {"Zm9vYmFy", "foobar", nullptr},
        {"Zm9", nullptr, "Invalid input length."},
        {"Zm9v!A==", nullptr, "Invalid symbol 33, offset 4."},
        {"Zm9v\nA==", nullptr, "Invalid symbol 10, offset 4."},
        {"Zh==", nullptr, "Invalid last symbol 104, offset 1."},
        {"Zm9=", nullptr, "Invalid last symbol 57, offset 2."},
        {"Z===", nullptr, "Invalid padding"},
        {"Zg=A", nullptr, "Invalid padding"},
        {"Zg==Zg==", nullptr, "Invalid padding"},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.text);
        if (c.decoded) {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            EXPECT_EQ(std::string(r->begin(), r->end()), c.decoded);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST_F(Minisign, RejectsMalformedKeysAndSignatures) {
    const std::string key = pubkey_text("a");
    const std::string sig = sign("data", "t");
    auto lines = lines_of(sig);
    // Both helpers work on a copy, so every case starts from the same intact signature.
    auto without = [&](std::size_t i) {
        auto l = lines;
        l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
        return join_lines(l);
    };
    auto replaced = [&](std::size_t i, std::string s) {
        auto l = lines;
        l[i] = std::move(s);
        return join_lines(l);
    };
    const std::string invalid = "Invalid encoding in minisign data";

    struct Case {
        std::string text;
        std::string error;
    };
    // A key text needs its untrusted comment line first, then a record of 42 bytes: algorithm 2,
    // key id 8, key 32. Changing byte 1 alters only the algorithm. Dropping one character from the
    // 56 of the base64 line leaves 55, which is no multiple of 4.
    const Case key_cases[] = {
        {lines_of(key)[1] + "\n", invalid},
        {"comment\n" + lines_of(key)[1] + "\n", invalid},
        {edit_record(key, 1, [](std::string& r) { r.pop_back(); }), invalid},
        {edit_record(key, 1, [](std::string& r) { r[1] = 'D'; }),
         "This signature algorithm is not supported by this implementation"},
        {lines_of(key)[0] + "\n" + lines_of(key)[1].substr(1) + "\n", "Invalid input length."},
    };
    for (const auto& c : key_cases) {
        auto r = decode_minisign_public_key(b64(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }

    const Case sig_cases[] = {
        {without(2), invalid},
        {replaced(2, "untrusted comment: t"), invalid},
        {replaced(0, "comment"), invalid},
        {sig + "extra\n", invalid},
        {edit_record(sig, 1, [](std::string& r) { r += "xyz"; }), invalid},
        {edit_record(sig, 3, [](std::string& r) { r.pop_back(); }), invalid},
        {edit_record(sig, 1, [](std::string& r) { r[1] = 'x'; }), "Unexpected signature algorithm"},
        {edit_record(sig, 1, [](std::string& r) { r[0] = 'e'; }), "Unexpected signature algorithm"},
        {replaced(3, "!" + lines[3].substr(1)), "Invalid symbol 33, offset 0."},
    };
    for (const auto& c : sig_cases) {
        auto r = decode_minisign_signature(b64(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }

    // The setting itself is not base64, and CRLF files read as LF files.
    EXPECT_EQ(decode_minisign_public_key("not base64!").error(), "Invalid input length.");
    std::string crlf;
    for (const auto& l : lines_of(key))
        crlf += l + "\r\n";
    EXPECT_TRUE(decode_minisign_public_key(b64(crlf)));
}

} // namespace
