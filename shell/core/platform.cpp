/*
 * Names the operating system, processor and bundle type by preprocessor choice, so the answers
 * describe the build and not the machine: an x86_64 build says "x86_64" even under emulation.
 */
#include <shell/platform.h>

namespace shell {

std::string_view build_target() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#else
    return "linux";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

std::string_view build_bundle_type() {
#if defined(_WIN32)
    return "nsis";
#else
    return "appimage";
#endif
}

} // namespace shell
