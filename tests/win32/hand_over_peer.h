#pragma once
// The second launch of the hand-over test: `program --hand-over <identifier> args...`.
int hand_over_peer(int argc, char** argv);
