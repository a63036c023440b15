#pragma once
// Runs the real client against the headless backend with private XDG folders.
#include <filesystem>
#include <functional>
#include <headless.h>
#include <map>
#include <optional>
#include <shell/app.h>
#include <string>

namespace testing_support {

// A temporary folder that is removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Sets environment variables for the test's lifetime and restores them after.
struct ScopedEnv {
    std::map<std::string, std::optional<std::string>> saved;
    void set(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
};

// Points every XDG folder into one temporary folder and switches update checks off.
struct TestHome {
    TempDir dir;
    ScopedEnv env;
    TestHome();
    std::filesystem::path config() const { return dir.path / "config"; }
    std::filesystem::path data_dir() const { return config() / "org.marrowgate.korvel-chat"; }
};

// Builds the client as the program does, runs its loop (setup first), then body on the main
// thread, then quits. Gives the loop's exit code.
int run_client(const std::function<void(shell::App&)>& body,
               const std::function<void(shell::Builder&)>& adjust = {});

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

} // namespace testing_support
