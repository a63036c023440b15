// Page calls from a page of the chat origin: the request reader, the gate, the argument readers
// and the commands behind them, over arbitrary request texts. Every call must be answered once.
#include "app_context.h"
#include "events.h"
#include "lib/run.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

shell::AppHandle& app() {
    static shell::AppHandle a = [] {
        auto dir = std::filesystem::temp_directory_path() / "korvel-fuzz-page-call";
        std::filesystem::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("KORVEL_CHAT_DISABLE_UPDATES", "1", 1);
        auto built = shell::build_app(korvel::configure_builder(), korvel::build_app_context({}));
        if (!built) std::abort();
        return *built;
    }();
    return a;
}

// Commands that end or replace the process are not what this target is about.
bool ends_process(const std::string& text) {
    for (const char* word : {"exit", "restart", "quit", "install", "update", "close"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string request(reinterpret_cast<const char*>(data), size);
    if (ends_process(request)) return 0;
    bool answered = false;
    shell::detail::PageCall call;
    call.window_label = "main";
    call.webview_label = "main";
    call.url = "https://desktop.korvel.example/";
    call.request = request;
    call.reply = [&answered](std::string message) {
        if (answered) std::abort(); // exactly one answer
        answered = true;
        if (!shell::Json::accept(message)) std::abort();
    };
    shell::detail::handle_page_call(*app(), std::move(call));
    return 0;
}
