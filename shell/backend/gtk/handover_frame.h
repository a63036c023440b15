#pragma once
// The hand-over message on the single-instance socket: a 4-byte little-endian code (1543, or
// the older 1542), a 4-byte little-endian payload length, the payload. The receiver answers one
// byte once it has handled the message.
#include "single_instance.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {

inline constexpr std::size_t kFrameHeader = 8;
inline constexpr std::uint32_t kFrameMaxPayload = 1u << 20; // far above any command line

inline std::string encode_handover_frame(std::uint32_t code, std::string_view payload) {
    std::string out;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(code);
    put(static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

struct FrameHeader {
    std::uint32_t code = 0;
    std::uint32_t length = 0;
};

inline FrameHeader decode_handover_header(const std::array<unsigned char, kFrameHeader>& h) {
    auto get = [&](std::size_t at) {
        return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 |
               std::uint32_t(h[at + 2]) << 16 | std::uint32_t(h[at + 3]) << 24;
    };
    return {get(0), get(4)};
}

// The payload in the NUL-separated form the shell's hook reads; none for codes it ignores.
inline std::optional<std::string> handover_payload(std::uint32_t code, std::string_view payload) {
    if (code == detail::kPayloadNul) return std::string(payload);
    if (code != detail::kPayloadPipe) return std::nullopt;
    auto message = detail::decode_second_instance_payload(payload, code);
    return detail::encode_second_instance_payload(message.cwd, message.args);
}

} // namespace shell::gtk
