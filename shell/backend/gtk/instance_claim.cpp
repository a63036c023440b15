#include "instance_claim.h"

#include "handover_frame.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace shell::gtk {
namespace {

using clock = std::chrono::steady_clock;

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void set_timeout(int fd, int option, clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
    if (left.count() < 1000) left = std::chrono::microseconds(1000);
    timeval tv{static_cast<time_t>(left.count() / 1000000),
               static_cast<suseconds_t>(left.count() % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool read_exact(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Later launch: hand the payload to the running instance and wait for its answer, at most 10 s
// in all. False when nobody listens on the socket.
bool hand_over(const std::filesystem::path& socket_path, const std::string& payload) {
    sockaddr_un addr;
    if (!socket_address(socket_path, addr)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return false;
    auto deadline = clock::now() + kHandoverTimeout;
    set_timeout(fd.fd, SO_SNDTIMEO, deadline);
    if (::connect(fd.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    set_timeout(fd.fd, SO_SNDTIMEO, deadline);
    if (write_all(fd.fd, encode_handover_frame(detail::kPayloadNul, payload))) {
        set_timeout(fd.fd, SO_RCVTIMEO, deadline);
        char answer = 0;
        (void)read_exact(fd.fd, &answer, 1); // the outcome does not change the hand-over
    }
    return true;
}

int listen_on(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!socket_address(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str()); // a socket file left behind by a crashed instance
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock file, never through a symlink and only when it is this user's own regular file. The
// file outlives a crashed instance and is shared by every launch, so it cannot be O_EXCL.
int open_lock_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

Claim claim_instance(const std::filesystem::path& dir, std::string_view identifier,
                     const std::string& payload, [[maybe_unused]] std::chrono::milliseconds wait) {
    Claim claim;
    std::string name(identifier);
    claim.lock_path = dir / (name + "-sim");
    claim.socket_path = dir / (name + "-sic");
    UniqueFd lock(open_lock_file(claim.lock_path));
    if (lock.fd < 0) return claim;
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return claim;
        claim.role = hand_over(claim.socket_path, payload) ? ClaimRole::handed_over
                                                           : ClaimRole::second_running;
        return claim;
    }
    claim.role = ClaimRole::primary;
    claim.lock = std::move(lock);
    claim.listener = UniqueFd(listen_on(claim.socket_path));
    return claim;
}

void serve_connection(int fd, std::function<void(std::string)> on_message,
                      std::function<bool(std::function<void()>)> post) {
    set_timeout(fd, SO_RCVTIMEO, clock::now() + kHandoverTimeout);
    std::array<unsigned char, kFrameHeader> head{};
    std::optional<std::string> message;
    if (read_exact(fd, head.data(), head.size())) {
        auto header = decode_handover_header(head);
        if (header.length <= kFrameMaxPayload) {
            std::string payload(header.length, '\0');
            if (read_exact(fd, payload.data(), payload.size()))
                message = handover_payload(header.code, payload);
        }
    }
    if (!message) {
        (void)write_all(fd, std::string_view("\1", 1));
        ::close(fd);
        return;
    }
    // Answered after the hook ran on the main thread, as the sender waits for.
    bool posted = post([fd, on_message, text = std::move(*message)]() mutable {
        if (on_message) on_message(std::move(text));
        (void)write_all(fd, std::string_view("\1", 1));
        ::close(fd);
    });
    if (!posted) ::close(fd);
}

void stop_listening(Claim& claim) {
    if (claim.listener.fd < 0) return;
    (void)claim.listener.close();
    ::unlink(claim.socket_path.c_str());
}

void release_lock(Claim& claim) {
    if (claim.lock.fd < 0) return;
    // Unlinked while still held, so no later launch can lock the old file after us.
    ::unlink(claim.lock_path.c_str());
    (void)claim.lock.close();
}

} // namespace shell::gtk
