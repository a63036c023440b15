#include "support/test_app.h"

#include "app_context.h"
#include "lib/run.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() /
           ("korvel-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved.contains(name)) {
        const char* old = std::getenv(name.c_str());
        saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    for (auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

TestHome::TestHome() {
    env.set("XDG_CONFIG_HOME", (dir.path / "config").string());
    env.set("XDG_DATA_HOME", (dir.path / "data").string());
    env.set("XDG_CACHE_HOME", (dir.path / "cache").string());
    env.set("XDG_RUNTIME_DIR", (dir.path / "run").string());
    env.set("XDG_CONFIG_DIRS", (dir.path / "system").string()); // never the machine's /etc/xdg
    env.set("KORVEL_CHAT_DISABLE_UPDATES", "1");
}

int run_client(const std::function<void(shell::App&)>& body,
               const std::function<void(shell::Builder&)>& adjust) {
    auto builder = korvel::configure_builder();
    if (adjust) adjust(builder);
    auto app = shell::build_app(std::move(builder), korvel::build_app_context({}));
    if (!app) return -1;
    shell::headless::post(**app, [&] {
        if (body) body(**app);
        shell::exit_app(**app, 0);
    });
    return shell::run_event_loop(*app);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace testing_support
