// The single-instance socket's message format (header-only, no GTK needed).
#include "../../shell/backend/gtk/handover_frame.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(HandoverFrame, HeaderIsLittleEndianCodeThenLength) {
    auto frame = shell::gtk::encode_handover_frame(1543, "/home\0/bin/app\0--x"s);
    ASSERT_EQ(frame.size(), 8u + 18);
    EXPECT_EQ(frame.substr(0, 8), "\x07\x06\0\0\x12\0\0\0"s);
    std::array<unsigned char, 8> head{};
    std::copy_n(frame.begin(), 8, head.begin());
    auto header = shell::gtk::decode_handover_header(head);
    EXPECT_EQ(header.code, 1543u);
    EXPECT_EQ(header.length, 18u);

    head = {0x01, 0x02, 0x03, 0x04, 0xff, 0xff, 0xff, 0xff};
    header = shell::gtk::decode_handover_header(head);
    EXPECT_EQ(header.code, 0x04030201u);
    EXPECT_EQ(header.length, 0xffffffffu); // refused by the receiver's size limit
}

TEST(HandoverFrame, PayloadsReachTheHookInTheNulForm) {
    struct Case {
        std::uint32_t code;
        std::string payload;
        std::optional<std::string> delivered;
    } cases[] = {
        {1543, "dir\0a|b\0\0c"s, "dir\0a|b\0\0c"s}, // as sent: '|' and empty pieces kept
        {1542, "a|b|c\0ignored"s, "a\0b\0c"s},      // up to the first NUL, split at '|'
        {1542, "only"s, "only"s},
        {1544, "dir\0x"s, std::nullopt}, // other codes: nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::gtk::handover_payload(c.code, c.payload), c.delivered) << c.code;
}

} // namespace
