// Start-up: plugin order, the context thread's failure path and the application's build.
#include "app_context.h"
#include "lib/run.h"
#include "support/test_app.h"
#include "updater/updater_state.h"
#include "updater_plugin/minisign.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <pthread.h>
#include <shell/task.h>

namespace {

// Follows start-up from the builder's plugin list, through the context thread and the context's
// values, to the exit code of the event loop. The helper here reduces a builder to its plugin
// names in stored order, so that the first two tests can compare order as well as presence. Paths
// that end the process run as death tests, where a child process exits and the parent checks its
// code and error output.
std::vector<std::string> names(const shell::Builder& b) {
    std::vector<std::string> out;
    for (const auto& p : b.plugins)
        out.push_back(p.name);
    return out;
}

TEST(Startup, RegistersNinePluginsInOrderWithUpdaterStateAndHooks) {
    auto b = korvel::configure_builder();
    EXPECT_EQ(names(b),
              (std::vector<std::string>{"single-instance", "opener", "store", "shell", "os",
                                        "notification", "process", "updater", "autostart"}));
    EXPECT_EQ(b.state.values.size(), 1u);
    // State is keyed by type, so this lookup together with the size of one shows that the
    // updater's state is the only entry.
    EXPECT_TRUE(b.state.values.contains(std::type_index(typeid(korvel::UpdaterState))));
    EXPECT_TRUE(b.command_hook);
    EXPECT_TRUE(b.setup_hook);
}

TEST(Startup, RegisteringAnExistingNameMovesItLast) {
    auto b = korvel::configure_builder();
    // The earlier "opener" is dropped and the new one appended: it goes from second place to
    // ninth, and the total stays at nine.
    shell::register_plugin(b, shell::Plugin{"opener", {}});
    auto n = names(b);
    EXPECT_EQ(n.size(), 9u);
    EXPECT_EQ(n.back(), "opener");
    EXPECT_EQ(std::count(n.begin(), n.end(), "opener"), 1);
}

TEST(Startup, NamedThreadGetsItsNameAndStack) {
    std::size_t stack = 0;
    char name[32] = {};
    // The body must query itself with pthread_self, since the test thread has another name and
    // stack. It writes to the locals by reference and they are read straight after, so
    // spawn_named_thread has to return only once the body has ended.
    auto r = shell::spawn_named_thread("generated mirel context creation", 8 * 1024 * 1024, [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    // The result has two layers: the outer one says whether the thread ran at all, the inner one
    // whether its body ended without throwing. The throwing body below gives true outside and
    // false inside.
    ASSERT_TRUE(r && *r);
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "generated mirel"); // the system keeps 15 bytes
    auto thrown = shell::spawn_named_thread("t", 1 << 20, [] { throw std::runtime_error("x"); });
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(*thrown);
}

TEST(StartupDeathTest, ContextFailureExitsWith101) {
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a bare fork, which matters for code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        korvel::run_with([]() -> shell::AppContext { throw std::runtime_error("bad constant"); }),
        testing::ExitedWithCode(101), "the generated Mirel `Context` panicked during creation\n");
}

TEST(Startup, ContextCarriesTheConfiguredValues) {
    auto ctx = korvel::build_app_context({});
    EXPECT_EQ(shell::semver_to_string(ctx.package.version), "1.6.0-korvel.5");
    EXPECT_EQ(ctx.config.identifier, "org.marrowgate.korvel-chat");
    // The shipped configuration's chat origin, and the frontend URL one slash longer.
    EXPECT_EQ(korvel::APP_ORIGIN, "https://desktop.korvel.example");
    EXPECT_EQ(ctx.config.frontend_url, "https://desktop.korvel.example/");
    EXPECT_TRUE(ctx.config.global_page_api);
    ASSERT_EQ(ctx.config.plugin_settings.size(), 1u);
    const auto& u = ctx.config.plugin_settings.at("updater");
    // The placeholders are compared literally: they must reach the updater's settings unexpanded.
    EXPECT_EQ(u["endpoints"][0],
              std::string(korvel::APP_ORIGIN) +
                  "/desktop/updates-mirel/{{target}}/{{arch}}/{{current_version}}");
    EXPECT_EQ(u["endpoints"][1],
              std::string(korvel::APP_ORIGIN) + "/desktop/updates-mirel/latest.json");
    // The key text is a minisign public key whose comment names the key's own id.
    const auto pubkey = u["pubkey"].get<std::string>();
    const auto key = shell::updater::decode_minisign_public_key(pubkey);
    ASSERT_TRUE(key) << key.error();
    const auto text = shell::updater::base64_decode(pubkey);
    ASSERT_TRUE(text);
    std::string key_id;
    // The id is stored with its lowest byte first but written as a number, so the bytes are
    // printed from last to first: AB then 01 would give "01AB". The width of two keeps the leading
    // zero.
    for (auto byte = key->key_id.rbegin(); byte != key->key_id.rend(); ++byte) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", *byte);
        key_id += hex;
    }
    EXPECT_TRUE(std::string(text->begin(), text->end())
                    .starts_with("untrusted comment: minisign public key " + key_id + "\n"));
    EXPECT_EQ(u["windows"], (shell::Json{{"installMode", "passive"}}));
    EXPECT_FALSE(ctx.assets.find("index.html"));
    // The shell's page API first, then one script a plugin, each with its text.
    ASSERT_TRUE(ctx.page_scripts);
    std::vector<std::string> scripts;
    for (const auto& script : *ctx.page_scripts) {
        scripts.push_back(script.name);
        EXPECT_FALSE(script.text.empty()) << script.name;
    }
    // After "core" the scripts are in alphabetical order, not in registration order, and
    // "single-instance" has none.
    EXPECT_EQ(scripts, (std::vector<std::string>{"core", "autostart", "notification", "opener",
                                                 "os", "process", "shell", "store", "updater"}));
}

TEST(Startup, LoopExitCodeIsTheProcessCode) {
    testing_support::TestHome home;
    auto builder = korvel::configure_builder();
    auto app = shell::build_app(std::move(builder), korvel::build_app_context({}));
    ASSERT_TRUE(app);
    // The exit is queued before the loop starts, so the loop finds it as work to do. A code of 7
    // cannot be mistaken for an ordinary 0.
    shell::headless::post(**app, [&] { shell::exit_app(**app, 7); });
    EXPECT_EQ(shell::run_event_loop(*app), 7);
}

TEST(StartupDeathTest, HandOverExitsZeroBeforeSetup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TestHome home;
    // The role is set inside the statement, so only the child process takes it on. A build that
    // returned would exit with 42 and fail the expected 0.
    EXPECT_EXIT(
        {
            shell::headless::set_instance_role(1);
            auto app = shell::build_app(korvel::configure_builder(), korvel::build_app_context({}));
            std::exit(42); // not reached: the hand-over ends the build
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "logs"));
}

} // namespace
