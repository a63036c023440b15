/*
 * Decides whether an update package carries a valid minisign signature for a given public key and
 * was signed for the announced version. Key and signature arrive as base64 of short texts, whose
 * lines hold fixed-size base64 records. read_update_signature makes the checks that need no
 * package and returns an UpdateSignature, which verify_package_file later applies to the file on
 * disk; verify_update_signature does both for data in memory. The order matters: the data check
 * itself tests neither the key id nor whether libsodium is initialised.
 */
#include "updater_plugin/minisign.h"

#include "updater_plugin/package_file.h"

#include <algorithm>
#include <cstring>
#include <shell/semver.h>
#include <sodium.h>

namespace shell::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

// sodium_init is itself idempotent; the static makes the first call happen exactly once.
bool sodium_ready() {
    // sodium_init returns 0 the first time, 1 when the library was already set up and -1 on
    // failure, so both non-negative results count as ready. A failure is kept as well: later calls
    // return false without a new attempt.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The cast keeps bytes above 127 positive in the message where char is signed. A '!' at offset 2
// gives "Invalid symbol 33, offset 2."
std::string symbol_error(std::string_view what, char c, std::size_t offset) {
    return std::string(what) + " " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
           std::to_string(offset) + ".";
}

// Lines split at line feeds, a carriage return before each feed dropped; trailing empty lines
// (the files end with a line feed) are not counted.
std::vector<std::string_view> text_lines(std::string_view text) {
    // The views point into text, so they hold only while the caller's buffer lives; the parsers
    // copy out what they keep.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// A base64 line that must decode to exactly N bytes.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> fixed_record(std::string_view line) {
    auto bytes = base64_decode(line);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() != N) return fail(kInvalidEncoding);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::expected<std::string, std::string> decode_text(std::string_view b64) {
    auto bytes = base64_decode(b64);
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

std::string_view strip_leading_v(std::string_view s) {
    while (!s.empty() && s.front() == 'v')
        s.remove_prefix(1);
    return s;
}

// When both sides parse as semver, "v1.2.0" matches "1.2.0". If either does not, the texts are
// compared as given, with the v kept, so "vnightly" and "nightly" differ.
bool same_version(std::string_view signed_version, std::string_view announced) {
    auto a = parse_semver(strip_leading_v(signed_version));
    auto b = parse_semver(strip_leading_v(announced));
    if (a && b) return semver_equal(*a, *b);
    return signed_version == announced;
}

} // namespace

// Works through groups of four symbols, six bits each, giving up to three bytes. "QQ==" has pad 2,
// so two symbols of value 16 are read: acc is 16 << 6 | 16 = 1040, shifted by 12 to 0x410000, and
// the byte 0x41 comes out. "QR==" leaves 0x411000, whose low 16 bits are not zero, and fails with
// "Invalid last symbol 82, offset 1." Empty text decodes to no bytes.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("Invalid input length.");
    std::size_t pad = 0;
    // The length is a non-zero multiple of four here, so the index size() - 2 is in range.
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Only the last group may be short; a '=' anywhere else, or a third one as in "A===", is
        // met as a symbol and refused below.
        const std::size_t symbols = i + 4 == text.size() ? 4 - pad : 4;
        std::uint32_t acc = 0;
        for (std::size_t j = 0; j < symbols; ++j) {
            const int v = base64_value(text[i + j]);
            if (v < 0) {
                if (text[i + j] == '=') return fail("Invalid padding");
                return std::unexpected(symbol_error("Invalid symbol", text[i + j], i + j));
            }
            acc = acc << 6 | static_cast<std::uint32_t>(v);
        }
        // Lines a short group up as if it were full, so that its first byte sits in bits 16 to 23
        // in either case.
        acc <<= 6 * (4 - symbols);
        const std::size_t bytes = symbols - 1;
        // Bits below the last whole byte must be zero, so each text has one decoding.
        if ((acc & ((1u << (8 * (3 - bytes))) - 1)) != 0)
            return std::unexpected(
                symbol_error("Invalid last symbol", text[i + symbols - 1], i + symbols - 1));
        for (std::size_t k = 0; k < bytes; ++k)
            out.push_back(static_cast<std::uint8_t>(acc >> (16 - 8 * k)));
    }
    return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    const auto lines = text_lines(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail(kInvalidEncoding);
    // 42 bytes: two for the algorithm, eight for the key id, 32 for the Ed25519 key. The text of
    // the untrusted comment is dropped, as no signature covers it.
    auto record = fixed_record<42>(lines[1]);
    if (!record) return std::unexpected(record.error());
    if ((*record)[0] != 'E' || (*record)[1] != 'd') return fail(kUnsupportedAlgorithm);
    MinisignPublicKey key;
    std::copy_n(record->begin() + 2, 8, key.key_id.begin());
    std::copy_n(record->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view b64) {
    auto text = decode_text(b64);
    if (!text) return std::unexpected(text.error());
    return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const auto lines = text_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix))
        return fail(kInvalidEncoding);
    auto record = fixed_record<74>(lines[1]);
    if (!record) return std::unexpected(record.error());
    MinisignSignature sig;
    if ((*record)[0] != 'E') return fail(kUnexpectedAlgorithm);
    // 'D' marks a signature over the digest and 'd' one over the data itself; the flag later picks
    // the message that verify_data and verify_package_file check.
    if ((*record)[1] == 'D')
        sig.prehashed = true;
    else if ((*record)[1] != 'd')
        return fail(kUnexpectedAlgorithm);
    std::copy_n(record->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(record->begin() + 10, 64, sig.signature.begin());
    // These exact bytes go into the check of the global signature, so trimming or re-encoding them
    // here would make it fail.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = fixed_record<64>(lines[3]);
    if (!global) return std::unexpected(global.error());
    sig.global_signature = *global;
    return sig;
}

std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view b64) {
    auto text = decode_text(b64);
    if (!text) return std::unexpected(text.error());
    return parse_minisign_signature(*text);
}

std::expected<void, std::string> verify_minisign_comment(const MinisignPublicKey& key,
                                                         const MinisignSignature& signature) {
    if (!sodium_ready()) return fail("libsodium could not be initialised");
    // The key id is only a label that gives a clear message for a wrong key; the proof lies in the
    // Ed25519 check that follows.
    if (signature.key_id != key.key_id) return fail(kDifferentKey);
    // The signed message is the 64 signature bytes followed directly by the comment text. This
    // ties the comment to this one signature: a comment taken from another release fails here.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return fail(kVerificationFailed);
    return {};
}

namespace {

// The signature over the data itself: the message is the data (legacy) or its digest.
std::expected<void, std::string> verify_message(const MinisignPublicKey& key,
                                                const MinisignSignature& signature,
                                                std::span<const std::uint8_t> message) {
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return fail(kVerificationFailed);
    return {};
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// Expects verify_minisign_comment to have succeeded on the same pair, which set up libsodium and
// compared the key ids.
std::expected<void, std::string> verify_data(const MinisignPublicKey& key,
                                             const MinisignSignature& signature,
                                             std::span<const std::uint8_t> data) {
    if (!signature.prehashed) return verify_message(key, signature, data);
    Digest digest{};
    // The digest length is an input to BLAKE2b itself, so this call and the piecewise hashing in
    // verify_package_file must use the same length to get the same digest.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return verify_message(key, signature, digest);
}

} // namespace

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
    // The trusted comment first: it is cheap, and a package is only hashed for a sound signature.
    if (auto ok = verify_minisign_comment(key, signature); !ok) return ok;
    return verify_data(key, signature, data);
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version) {
    constexpr std::string_view kField = "version:";
    std::string_view rest = trusted_comment;
    // Take the fields "timestamp:1" and "version:v1.2.0", split by a tab, and an announced
    // "1.2.0". The first round finds no version field and drops 12 characters, tab included; the
    // second takes "v1.2.0" and returns success. The first version field settles the result either
    // way.
    while (true) {
        const auto tab = rest.find('\t');
        const auto field = rest.substr(0, tab);
        if (field.starts_with(kField)) {
            const auto signed_version = field.substr(kField.size());
            if (same_version(signed_version, announced_version)) return {};
            return std::unexpected(
                "The update was signed for version " + std::string(signed_version) +
                " but the update endpoint announced version " + std::string(announced_version) +
                ". The endpoint response may have been tampered with to force installing a "
                "different release.");
        }
        if (tab == std::string_view::npos) return {};
        rest.remove_prefix(tab + 1);
    }
}

std::expected<void, std::string> verify_update_signature(std::span<const std::uint8_t> data,
                                                         std::string_view pubkey_b64,
                                                         std::string_view signature_b64,
                                                         std::string_view announced_version) {
    auto signature = read_update_signature(pubkey_b64, signature_b64, announced_version);
    if (!signature) return std::unexpected(signature.error());
    return verify_data(signature->key, signature->signature, data);
}

std::expected<UpdateSignature, std::string>
read_update_signature(std::string_view pubkey_b64, std::string_view signature_b64,
                      std::string_view announced_version) {
    auto key = decode_minisign_public_key(pubkey_b64);
    if (!key) return std::unexpected(key.error());
    auto signature = decode_minisign_signature(signature_b64);
    if (!signature) return std::unexpected(signature.error());
    if (auto ok = verify_minisign_comment(*key, *signature); !ok)
        return std::unexpected(ok.error());
    // Has to follow the comment check: until then the version in the trusted comment is unproven
    // text.
    if (auto ok = check_signed_version(signature->trusted_comment, announced_version); !ok)
        return std::unexpected(ok.error());
    return UpdateSignature{*key, *signature};
}

std::expected<void, std::string> verify_package_file(const UpdateSignature& s,
                                                     const PackageFile& file) {
    // A legacy signature covers the file itself and the verify call wants its message in one span,
    // hence the mapping; view stays alive until the result is there.
    if (!s.signature.prehashed) {
        auto view = map_package(file);
        if (!view) return std::unexpected(view.error());
        return verify_message(s.key, s.signature, view->bytes());
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_package(file, [&](std::span<const std::uint8_t> piece) {
        crypto_generichash_update(&state, piece.data(), piece.size());
    });
    // After a failed read the state covers only part of the file, so return before it is finished
    // and compared.
    if (!read) return std::unexpected(read.error());
    Digest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_message(s.key, s.signature, digest);
}

std::string base64_encode(std::string_view bytes) {
    // The length from libsodium counts the closing NUL, which it also writes: one input byte gives
    // 5, and 4 characters remain after the resize.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

} // namespace shell::updater
