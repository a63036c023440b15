// The backend's thread rule: in debug builds a main-thread member called from another thread
// ends the program, naming the member.
#include "app_impl.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(BackendThreadsDeathTest, MainThreadMembersStopOffTheMainThreadInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TestHome home;
    testing_support::run_client([](shell::App& app) {
        EXPECT_TRUE(app.backend->has_window("main")); // on the main thread: answered
        EXPECT_DEATH(std::thread([&] { (void)app.backend->has_window("main"); }).join(),
                     "has_window.* called off the main thread");
    });
}

} // namespace
