// The Linux single-instance claim, with threads playing launches: one primary at a time, and
// every other launch hands over, whatever the moment at which the running one quits.
#include "../../shell/backend/gtk/instance_claim.h"
#include "support/test_app.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace shell::gtk;
using namespace std::chrono_literals;
const std::string kId = "org.example.app";

// A running instance: the claim's primary, answering hand-overs on a thread until it quits.
struct Running {
    Claim claim;
    std::atomic<int> received{0};
    std::atomic<bool> quitting{false};
    std::thread server;

    explicit Running(Claim c) : claim(std::move(c)) {
        if (claim.listener.fd >= 0) server = std::thread([this] { serve(); });
    }
    ~Running() { quit(0us); }

    void serve() {
        while (!quitting) {
            pollfd p{claim.listener.fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            int fd = ::accept4(claim.listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve_connection(
                fd, [this](std::string) { ++received; },
                [](std::function<void()> fn) {
                    fn();
                    return true;
                });
        }
    }
    // Quits as the program does: stops listening, does the rest of its exit, gives up the lock.
    void quit(std::chrono::microseconds rest_of_exit) {
        if (quitting.exchange(true)) return;
        if (server.joinable()) server.join();
        stop_listening(claim);
        std::this_thread::sleep_for(rest_of_exit);
        release_lock(claim);
    }
};

TEST(InstanceClaim, LaunchesAgainstAQuittingInstanceFindOnePrimaryOrHandOver) {
    testing_support::TempDir dir;
    std::mt19937 rng(20240611);
    int primaries = 0, handed_over = 0, received = 0;
    for (int round = 0; round < 40; ++round) {
        auto first = claim_instance(dir.path, kId, "first");
        ASSERT_EQ(first.role, ClaimRole::primary) << first.note;
        std::atomic<int> holding{1}, overlaps{0}; // launches holding the lock at once
        std::atomic<int> served{0};
        Running running(std::move(first));

        constexpr int kLaunches = 6;
        std::vector<ClaimRole> roles(kLaunches, ClaimRole::no_lock);
        std::vector<std::thread> launches;
        for (int i = 0; i < kLaunches; ++i) {
            auto start = std::chrono::microseconds(rng() % 3000);
            auto rest = std::chrono::microseconds(rng() % 2000);
            launches.emplace_back([&, i, start, rest] {
                std::this_thread::sleep_for(start);
                auto claim = claim_instance(dir.path, kId, "launch " + std::to_string(i));
                roles[i] = claim.role;
                if (claim.role != ClaimRole::primary) return;
                if (holding.fetch_add(1) != 0) ++overlaps;
                Running next(std::move(claim));
                std::this_thread::sleep_for(1ms); // runs a moment, answering later launches
                --holding;
                next.quit(rest);
                served += next.received;
            });
        }
        // The running instance quits somewhere among the launches.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        --holding;
        running.quit(std::chrono::microseconds(rng() % 2000));
        served += running.received;
        for (auto& t : launches)
            t.join();

        EXPECT_EQ(overlaps, 0) << "round " << round << ": two primaries at once";
        for (int i = 0; i < kLaunches; ++i) {
            EXPECT_TRUE(roles[i] == ClaimRole::primary || roles[i] == ClaimRole::handed_over)
                << "round " << round << ", launch " << i << ": role " << static_cast<int>(roles[i]);
            primaries += roles[i] == ClaimRole::primary;
            handed_over += roles[i] == ClaimRole::handed_over;
        }
        received += served;
    }
    EXPECT_EQ(received, handed_over) << "a launch counted as handed over lost its payload";
    EXPECT_GT(primaries, 0); // both ways were taken
    EXPECT_GT(handed_over, 0);
}

// A runtime folder whose path leaves no room in a socket address still takes hand-overs.
TEST(InstanceClaim, AFolderTooLongForASocketAddressStillHandsOver) {
    testing_support::TempDir root;
    auto dir = root.path;
    dir += "/" + std::string(110 - root.path.native().size() - 1, 'r');
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(dir.native().size(), 110u);

    auto first = claim_instance(dir, kId, "first");
    ASSERT_EQ(first.role, ClaimRole::primary);
    EXPECT_GE(first.listener.fd, 0) << first.note;
    EXPECT_TRUE(std::filesystem::exists(dir / (kId + "-sic")));
    Running running(std::move(first));
    auto second = claim_instance(dir, kId, "second");
    EXPECT_EQ(second.role, ClaimRole::handed_over);
    running.quit(0us);
    EXPECT_EQ(running.received, 1);
}

// A holder of the lock that takes no hand-over: a launch never runs beside it. It waits, and
// becomes the primary once the lock is free, or ends unanswered when the wait is over.
TEST(InstanceClaim, AHolderThatDoesNotAnswerIsWaitedFor) {
    testing_support::TempDir dir;
    const auto lock_path = dir.path / (kId + "-sim");

    // The lock held by someone who never listens and never lets go.
    {
        UniqueFd held(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
        const auto start = std::chrono::steady_clock::now();
        auto claim = claim_instance(dir.path, kId, "x", 300ms);
        EXPECT_EQ(claim.role, ClaimRole::unanswered);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        EXPECT_LT(claim.lock.fd, 0);
    }

    // A quitting instance: it takes the connection and closes it unanswered, then lets go of
    // the lock. The launch tries again and becomes the primary; nothing was handed over.
    auto quitting = claim_instance(dir.path, kId, "quitting");
    ASSERT_EQ(quitting.role, ClaimRole::primary);
    std::thread holder([&] {
        int fd = ::accept4(quitting.listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        char head[8];
        (void)::recv(fd, head, sizeof head, MSG_WAITALL);
        ::close(fd);
        stop_listening(quitting);
        release_lock(quitting);
    });
    auto launch = claim_instance(dir.path, kId, "launch");
    holder.join();
    EXPECT_EQ(launch.role, ClaimRole::primary);
    EXPECT_GE(launch.listener.fd, 0);
}

} // namespace
