// Minisign texts come from the update server (signature) and the settings (key).
#include "updater_plugin/minisign.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Feeds the same bytes to each minisign reader and ignores the results, so only a crash or a
// sanitizer report counts. Bytes that parse as a signature also go through verification, with a
// key that reuses the signature's own key id.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace shell::updater;
    (void)base64_decode(text);
    (void)decode_minisign_public_key(text);
    (void)decode_minisign_signature(text);
    (void)parse_minisign_public_key(text);
    if (auto sig = parse_minisign_signature(text)) {
        (void)check_signed_version(sig->trusted_comment, "1.6.0-korvel.5");
        (void)verify_minisign(MinisignPublicKey{sig->key_id, {}}, *sig, {data, size});
    }
    (void)check_signed_version(text, "1.6.0-korvel.5");
    return 0;
}
