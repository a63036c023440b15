#pragma once
// The hand-over message of a second launch: the working folder and the arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

inline constexpr std::uint32_t kPayloadNul = 1543;  // folder NUL arg NUL arg ...
inline constexpr std::uint32_t kPayloadPipe = 1542; // up to the first NUL, split at '|'

struct SecondInstanceMessage {
    std::string cwd;
    std::vector<std::string> args;
};

std::string encode_second_instance_payload(std::string_view cwd,
                                           const std::vector<std::string>& args);
SecondInstanceMessage decode_second_instance_payload(std::string_view payload, std::uint32_t code);
// The working folder as text, empty when it cannot be read.
std::string current_dir_text();

} // namespace shell::detail
