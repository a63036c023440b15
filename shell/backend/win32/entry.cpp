// The program's Unicode entry (-municode). The client's main is compiled as
// korvel_program_main (see this folder's CMakeLists.txt) and receives the arguments as UTF-8,
// unpaired surrogates replaced by U+FFFD, as the hand-over and restarts pass them on.
#include "wide.h"

#include <string>
#include <vector>

int korvel_program_main(int argc, char** argv);

extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        args.push_back(shell::win32::narrow(argv[i]));
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return korvel_program_main(argc, pointers.data());
}
