// Verification throughput of a 100 MB update package against `minisign -V` on the same file,
// and the peak memory of installing it against its size.
//
//   verify_bench [size_mb]                  the whole measurement
//   verify_bench --install PKG SIG PUB DIR  one install in this process (the child of the above)
#include "updater_plugin/appimage_install.h"
#include "updater_plugin/minisign.h"
#include "updater_plugin/package_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sodium.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened yields an empty vector, not an error, so a wrong path shows up only
// later, in whatever uses the bytes.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string read_text(const fs::path& p) {
    auto b = read_bytes(p);
    return {b.begin(), b.end()};
}

std::string base64(const std::string& bytes) {
    return shell::updater::base64_encode(bytes);
}

// The command goes through the shell, so quoting and redirection work. Any nonzero status ends the
// whole process, so callers go on only after success.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One install as the client does it: the package streamed to a file, verified from there, then
// put in place.
int install_once(const char* pkg, const char* sig, const char* pub, const char* dir) {
    // The package passes through one 1 MiB buffer and is never held whole here, so the peak memory
    // main reports reflects the updater calls rather than this copy loop.
    auto file = shell::updater::create_package_file(fs::path(dir) / "downloads");
    if (!file) return 1;
    std::ifstream in(pkg, std::ios::binary);
    std::vector<char> piece(1 << 20);
    // The last, short read sets the fail bit yet still delivers bytes, hence the gcount test. A
    // 2.5 MiB file gives two full pieces, then 524288 bytes, then a count of 0 that ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        auto got = static_cast<std::size_t>(in.gcount());
        if (!shell::updater::append_to_package(
                *file, {reinterpret_cast<const std::uint8_t*>(piece.data()), got}))
            return 1;
    }
    auto signature = shell::updater::read_update_signature(base64(read_text(pub)),
                                                           base64(read_text(sig)), "1.6.1");
    // An unreadable signature is carried over as a failed verification, so the one branch below
    // reports both cases.
    auto verified = signature ? shell::updater::verify_package_file(*signature, *file)
                              : std::expected<void, std::string>(std::unexpect, signature.error());
    if (!verified) {
        std::fprintf(stderr, "verify: %s\n", verified.error().c_str());
        return 1;
    }
    auto target = fs::path(dir) / "Korvel_Chat.AppImage";
    // The temporary stream is closed at the end of this statement, so the old file is complete on
    // disk before the install replaces it.
    std::ofstream(target) << "old";
    auto installed = shell::updater::install_appimage(*file, target);
    if (!installed) {
        std::fprintf(stderr, "install: %s\n", installed.error().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--install")
        return install_once(argv[2], argv[3], argv[4], argv[5]);
    std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;

    char tmpl[] = "/tmp/korvel-bench-XXXXXX";
    // mkdtemp writes the final name into tmpl itself, so the array must be writable and dir may be
    // built only afterwards.
    if (!mkdtemp(tmpl)) return 1;
    fs::path dir = tmpl;
    fs::path pkg = dir / "package", sig = dir / "package.minisig", pub = dir / "key.pub",
             sec = dir / "key.sec";
    {
        // An ELF-looking package of random bytes.
        std::vector<std::uint8_t> data(mb << 20);
        // The fixed seed gives the same package bytes on every run of the same size.
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            auto v = rng();
            std::memcpy(&data[i], &v, 8);
        }
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x7f escape.
        std::memcpy(data.data(),
                    "\x7f"
                    "ELF",
                    4);
        std::ofstream(pkg, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    std::string q = "'";
    q += dir.string();
    q += "'";
    // -W creates a key without a password, so neither this command nor the signing below stops at
    // a prompt.
    run("minisign -G -W -f -p " + q + "/key.pub -s " + q + "/key.sec > /dev/null");
    run("minisign -S -s " + q + "/key.sec -m " + q + "/package -t 'version:1.6.1' > /dev/null");

    auto package = read_bytes(pkg);
    std::string pub_b64 = base64(read_text(pub)), sig_b64 = base64(read_text(sig));
    const int rounds = 5;
    double ours = 1e9, theirs = 1e9;
    // Keeping the smallest time of each side drops rounds slowed by other load. Ours runs on bytes
    // already in memory, while the minisign time includes starting the process and reading the
    // file.
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        auto ok = shell::updater::verify_update_signature(package, pub_b64, sig_b64, "1.6.1");
        ours = std::min(ours, seconds_since(start));
        if (!ok) {
            std::fprintf(stderr, "verify: %s\n", ok.error().c_str());
            return 1;
        }
        start = Clock::now();
        run("minisign -V -q -p " + q + "/key.pub -m " + q + "/package");
        theirs = std::min(theirs, seconds_since(start));
    }
    double size_mb = static_cast<double>(package.size()) / (1 << 20);
    std::printf("package: %.0f MiB, best of %d\n", size_mb, rounds);
    std::printf("verify_update_signature (in memory): %.3f s  %.0f MiB/s\n", ours, size_mb / ours);
    std::printf("minisign -V (whole command):         %.3f s  %.0f MiB/s\n", theirs,
                size_mb / theirs);
    // Times are inverse to throughput, so theirs goes on top: 0.12 s against our 0.10 s gives
    // 1.20.
    std::printf("throughput ratio (ours / minisign):  %.2f  (goal >= 0.95)\n", theirs / ours);
    package.clear();
    package.shrink_to_fit();

    // On Linux the peak RSS survives exec, so what this process holds at the fork is a floor for
    // the child's figure; the package buffer has to be released before this point.
    pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", argv[0], "--install", pkg.c_str(), sig.c_str(), pub.c_str(),
              dir.c_str(), nullptr);
        // Reached only when exec fails. _exit leaves the stdio buffers copied by the fork
        // unflushed, so the results above are not printed twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Usage of this one child; RUSAGE_CHILDREN would also cover the minisign runs.
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    // Linux reports ru_maxrss in KiB: 20480 becomes 20 MiB, or 0.20 x size for a 100 MiB package.
    double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;
    std::printf("install peak RSS: %.1f MiB for a %.0f MiB package (%.2f x size)\n", peak_mb,
                size_mb, peak_mb / size_mb);
    fs::remove_all(dir);
    return 0;
}
