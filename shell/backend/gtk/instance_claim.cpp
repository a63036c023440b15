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
#include <thread>
#include <unistd.h>

namespace shell::gtk {
namespace {

using clock = std::chrono::steady_clock;

// The socket's address: its path when that fits in sockaddr_un, otherwise the same file named
// through the folder's descriptor, which is short whatever the folder's path.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path, int folder,
                                          const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto fill = [&](const std::string& text) {
        if (text.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
        return true;
    };
    if (fill(path.native())) return addr;
    if (fill("/proc/self/fd/" + std::to_string(folder) + "/" + name)) return addr;
    return std::nullopt;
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

enum class Delivery {
    answered, // the running instance took the payload
    busy,     // it took the connection but did not answer within the time-out
    nobody,   // nobody listens, or the listener closed unanswered (it is quitting)
};

bool timed_out() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT;
}

// Later launch: hand the payload to the running instance and wait for its answer, at most 10 s
// in all.
Delivery hand_over(const sockaddr_un& addr, const std::string& payload) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return Delivery::nobody;
    auto deadline = clock::now() + kHandoverTimeout;
    set_timeout(fd.fd, SO_SNDTIMEO, deadline);
    if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return timed_out() ? Delivery::busy : Delivery::nobody;
    set_timeout(fd.fd, SO_SNDTIMEO, deadline);
    if (!write_all(fd.fd, encode_handover_frame(detail::kPayloadNul, payload)))
        return timed_out() ? Delivery::busy : Delivery::nobody;
    set_timeout(fd.fd, SO_RCVTIMEO, deadline);
    char answer = 0;
    if (read_exact(fd.fd, &answer, 1)) return Delivery::answered;
    return timed_out() ? Delivery::busy : Delivery::nobody;
}

int listen_on(const sockaddr_un& addr, const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str()); // a socket file left behind by a crashed instance
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// The lock file, never through a symlink and only when it is this user's own regular file. The
// file outlives a crashed instance and is shared by every launch, so it cannot be O_EXCL.
int open_lock_file(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Whether `name` in the folder is still the file open as `fd`: an older client removed its lock
// file at exit, and a lock on a removed file holds nobody off.
bool still_named(int folder, const std::string& name, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 &&
           ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string failed(const std::filesystem::path& path, std::string_view what) {
    return path.string() + ": cannot " + std::string(what) + ": " + std::strerror(errno);
}

} // namespace

Claim claim_instance(const std::filesystem::path& dir, std::string_view identifier,
                     const std::string& payload, std::chrono::milliseconds wait) {
    Claim claim;
    const std::string lock_name = std::string(identifier) + "-sim";
    const std::string socket_name = std::string(identifier) + "-sic";
    claim.lock_path = dir / lock_name;
    claim.socket_path = dir / socket_name;
    UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
        claim.note = failed(dir, "open the folder");
        return claim;
    }
    const auto address = socket_address(claim.socket_path, folder.fd, socket_name);
    const auto deadline = clock::now() + wait;
    for (;;) {
        UniqueFd lock(open_lock_file(folder.fd, lock_name));
        if (lock.fd < 0) {
            claim.note = failed(claim.lock_path, "open the lock file");
            return claim;
        }
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
            if (!still_named(folder.fd, lock_name, lock.fd)) continue;
            claim.role = ClaimRole::primary;
            claim.lock = std::move(lock);
            if (!address) {
                claim.note = claim.socket_path.string() + ": too long for a socket address";
                return claim;
            }
            claim.listener = UniqueFd(listen_on(*address, claim.socket_path));
            if (claim.listener.fd < 0)
                claim.note = failed(claim.socket_path, "listen");
            else if (claim.socket_path.native().size() >= sizeof(sockaddr_un::sun_path))
                claim.note = claim.socket_path.string() +
                             ": too long for a socket address, reached through the folder";
            return claim;
        }
        if (errno != EWOULDBLOCK) {
            claim.note = failed(claim.lock_path, "lock");
            return claim;
        }
        if (address) {
            auto delivery = hand_over(*address, payload);
            if (delivery != Delivery::nobody) {
                claim.role = ClaimRole::handed_over;
                return claim;
            }
        }
        // The holder starts and does not listen yet, or quits and listens no more: its socket
        // or its lock comes soon.
        if (clock::now() >= deadline) {
            claim.role = ClaimRole::unanswered;
            return claim;
        }
        std::this_thread::sleep_for(kClaimPoll);
    }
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
    // The file stays: a later launch may have it open already, and locking a removed file
    // would hold nobody off.
    (void)claim.lock.close();
}

} // namespace shell::gtk
