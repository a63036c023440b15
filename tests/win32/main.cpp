// The tests' main, called by the backend's Unicode entry with UTF-8 arguments. A first argument
// "--hand-over" makes this program the second launch of the hand-over test instead.
#include "hand_over_peer.h"

#include <gtest/gtest.h>
#include <string_view>

int korvel_program_main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--hand-over") return hand_over_peer(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
