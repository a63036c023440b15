#pragma once
// Minisign signatures of update packages: decoding of the key and signature texts, Ed25519
// verification (legacy and prehashed) and the signed-version rule of the trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::updater {

struct PackageFile;

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false; // "ED": the signature covers BLAKE2b-512 of the data, not the data
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;                     // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{}; // over signature + trusted comment
};

// Standard padded base64 of bytes.
std::string base64_encode(std::string_view bytes);

// Strict, padded standard base64.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// The two-line public key text, and the same text base64-encoded (the form of the setting).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view b64);

// The four-line .minisig text, and the same text base64-encoded (the form of the manifest).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);
std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view b64);

// Checks the key id, the signature over the trusted comment and the signature over the data.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

// The first tab-separated field of the trusted comment that begins with "version:" must name the
// announced version; a comment without such a field passes.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version);

// The checks that need no data: the key id and the signature over the trusted comment.
std::expected<void, std::string> verify_minisign_comment(const MinisignPublicKey& key,
                                                         const MinisignSignature& signature);

// All of the above for one downloaded package.
std::expected<void, std::string> verify_update_signature(std::span<const std::uint8_t> data,
                                                         std::string_view pubkey_b64,
                                                         std::string_view signature_b64,
                                                         std::string_view announced_version);

// An update's key and signature, decoded and checked as far as they can be without the package
// (key id, trusted comment, signed version): done before the package is fetched.
struct UpdateSignature {
    MinisignPublicKey key;
    MinisignSignature signature;
};
std::expected<UpdateSignature, std::string>
read_update_signature(std::string_view pubkey_b64, std::string_view signature_b64,
                      std::string_view announced_version);

// The signature over a package file: BLAKE2b-512 read piece by piece for a prehashed signature,
// a mapping of the file for a legacy one.
std::expected<void, std::string> verify_package_file(const UpdateSignature& signature,
                                                     const PackageFile& file);

} // namespace shell::updater
