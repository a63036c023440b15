#pragma once
// The hand-over message of a second launch: the working folder and the arguments.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

inline constexpr std::uint32_t kPayloadNul = 1543;  // folder NUL arg NUL arg ...
inline constexpr std::uint32_t kPayloadPipe = 1542; // up to the first NUL, split at '|'

// How long a later launch waits for the running instance to take its payload.
inline constexpr std::chrono::milliseconds kHandoverTimeout{10000};
// How long a launch that finds the instance's lock held but nobody taking hand-overs waits for
// that to change (the holder may be starting or quitting), and how often it looks again.
inline constexpr std::chrono::milliseconds kClaimWait{2000};
inline constexpr std::chrono::milliseconds kClaimPoll{5};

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
