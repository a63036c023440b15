// The WebView2 Runtime check and its dialog, and window creation around it.
#include "main_window.h"
#include "webview2_runtime.h"
#include "wide.h"
#include "win32_backend.h"

#include <chrono>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace w = shell::win32;

// Wine has no WebView2 Runtime, which is the case the dialog is for. Wine's comctl32 offers
// TaskDialogIndirect whatever the manifest says; on Windows only version 6 (which the program's
// manifest selects) has it, so this test cannot show that the manifest is what makes it work.
TEST(WebView2, MissingRuntimeDialogShowsAndClosesFromTimer) {
    EXPECT_FALSE(w::find_webview2().runtime_version.has_value());
    EXPECT_FALSE(w::find_webview2().loader);

    std::wstring title;
    int ticks = 0;
    // The call blocks until the dialog closes, so the callback may write to locals by reference.
    // It acts on the first tick only; later ticks are just counted.
    w::show_webview2_missing_dialog([&](HWND dialog) {
        if (ticks++ == 0) {
            wchar_t buffer[64] = {};
            GetWindowTextW(dialog, buffer, 64);
            title = buffer;
            // Posted, not sent, so the callback returns before the click on OK is handled.
            PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
        }
    });
    EXPECT_GE(ticks, 1) << "the task dialog (not the message box fallback) was shown";
    EXPECT_EQ(title, L"Error");

    std::wstring text = w::webview2_missing_text();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(text.rfind(L"Could not find the WebView2 Runtime.", 0), 0u);
    EXPECT_NE(text.find(L"<A HREF=\"https://developer.microsoft.com/"), std::wstring::npos);
    EXPECT_NE(text.find(L"You may have it installed on another user account, but it is not "
                        L"available for this one."),
              std::wstring::npos);
}

namespace {

// Takes the browser's place: it remembers the last URL and appends messages for the page to the
// test's own vector. That vector is not owned and must outlive the backend holding this object.
struct FakeWebView : w::WebViewHost {
    std::string url;
    std::vector<std::string>* sent;
    explicit FakeWebView(std::string u, std::vector<std::string>* s) : url(std::move(u)), sent(s) {}
    std::expected<void, std::string> navigate(const std::string& to) override {
        url = to;
        return {};
    }
    std::string current_url() const override { return url; }
    void post_to_page(const std::string& message) override { sent->push_back(message); }
    void fit(const RECT&) override {}
    void focus() override {}
};

// Builds a hidden window's spec whose handler records each event. The events vector is held by
// pointer, so it has to outlive the window.
shell::detail::WindowSpec spec(std::vector<shell::WindowEvent>* events, bool prevent_close) {
    shell::detail::WindowSpec s;
    s.options.label = "main";
    s.options.title = "Korvel Chat";
    s.options.url = *shell::parse_url("https://desktop.korvel.example");
    s.options.inner_size = {1280, 720};
    s.options.min_inner_size = {300, 300};
    s.options.visible = false;
    s.on_event = [events, prevent_close](const shell::WindowEvent& e) {
        events->push_back(e);
        // The event is const, but close_prevented points at the answer, so the handler can still
        // write it. The pointer is followed only for close_requested.
        if (e.kind == shell::WindowEventKind::close_requested && prevent_close)
            *e.close_prevented = true;
    };
    return s;
}

} // namespace

TEST(WebView2, WindowCreationFailsWithoutRuntimeOrEmbedding) {
    std::vector<shell::WindowEvent> events;
    w::BackendOptions missing;
    missing.check_runtime = []() -> std::expected<void, std::string> {
        return std::unexpected(std::string("Could not find the WebView2 Runtime."));
    };
    w::Win32Backend a(missing);
    auto r = a.create_window(spec(&events, false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not find the WebView2 Runtime.");
    // A failed creation must leave nothing registered under the label.
    EXPECT_FALSE(a.has_window("main"));

    w::Win32Backend b(w::BackendOptions{}); // runtime found, no embedding in this build
    EXPECT_FALSE(b.create_window(spec(&events, false)));
    EXPECT_FALSE(b.has_window("main"));
}

TEST(MainWindow, OperationsQueriesAndCloseEvents) {
    // Both vectors are declared before the backend and so destroyed after it; events raised while
    // it is torn down still have somewhere to go.
    std::vector<shell::WindowEvent> events;
    std::vector<std::string> sent;
    w::BackendOptions o;
    // Supplying a factory gets creation past the missing embedding that stops the default options
    // in the test above.
    o.make_webview = [&](HWND, const shell::detail::WindowSpec& s)
        -> std::expected<std::unique_ptr<w::WebViewHost>, std::string> {
        return std::make_unique<FakeWebView>(s.options.url.href, &sent);
    };
    w::Win32Backend backend(o);
    ASSERT_TRUE(backend.create_window(spec(&events, true)));
    HWND hwnd = backend.window_handle("main");
    ASSERT_NE(hwnd, nullptr);
    // WS_OVERLAPPEDWINDOW is several style bits together; comparing the masked value with the
    // whole constant requires every one of them, not just some.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_STREQ(title, L"Korvel Chat");

    // The spec asks for a hidden window, so the show that follows has a change to make.
    EXPECT_EQ(backend.window_query("main", shell::WindowQuery::is_visible), false);
    ASSERT_TRUE(backend.window_op("main", shell::WindowOp::show));
    EXPECT_EQ(backend.window_query("main", shell::WindowQuery::is_visible), true);
    ASSERT_TRUE(backend.window_op("main", shell::WindowOp::minimise));
    EXPECT_EQ(backend.window_query("main", shell::WindowQuery::is_minimised), true);
    ASSERT_TRUE(backend.window_op("main", shell::WindowOp::unminimise));
    EXPECT_EQ(backend.window_query("main", shell::WindowQuery::is_minimised), false);

    MINMAXINFO info{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The minimum of 300 is for the inner area, while the track size covers the whole window with
    // its frame, so larger values are accepted.
    EXPECT_GE(info.ptMinTrackSize.x, 300);
    EXPECT_GE(info.ptMinTrackSize.y, 300);

    ASSERT_TRUE(backend.navigate("main", "https://desktop.korvel.example/?reload=1"));
    EXPECT_EQ(backend.current_url("main"), "https://desktop.korvel.example/?reload=1");
    backend.send_to_page("main", "{\"kind\":\"event\"}");
    EXPECT_EQ(sent, std::vector<std::string>{"{\"kind\":\"event\"}"});

    // Cleared so that the checks below see only events caused by closing, not those of the earlier
    // operations.
    events.clear();
    SendMessageW(hwnd, WM_CLOSE, 0, 0); // prevented: the window stays
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, shell::WindowEventKind::close_requested);
    EXPECT_TRUE(backend.has_window("main"));

    // The handler that kept the window through WM_CLOSE does not stop this operation: the window
    // goes, and destroyed is the last event.
    ASSERT_TRUE(backend.window_op("main", shell::WindowOp::close));
    EXPECT_FALSE(backend.has_window("main"));
    EXPECT_EQ(events.back().kind, shell::WindowEventKind::destroyed);
    EXPECT_FALSE(backend.window_op("main", shell::WindowOp::show));
}

TEST(Backend, PostFromWorkerRunsOnMainThreadAndQuitEndsLoop) {
    w::Win32Backend backend(w::BackendOptions{});
    DWORD main_id = GetCurrentThreadId();
    DWORD ran_on = 0;
    std::thread worker;
    // run blocks until quit and returns its code. The worker starts from inside it, so its calls
    // meet a running backend.
    int code = backend.run([&] {
        worker = std::thread([&] {
            EXPECT_FALSE(backend.on_main_thread());
            // Posted before quit by the same thread, so the task must run before the loop ends.
            // ran_on is written and read on the main thread only and needs no lock.
            backend.post([&] { ran_on = GetCurrentThreadId(); });
            backend.quit(7);
        });
    });
    // A thread destroyed while still joinable ends the process, so the join comes before any later
    // check can leave the test.
    worker.join();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ran_on, main_id);
    EXPECT_FALSE(backend.post([] {})) << "the loop is gone";
}

TEST(Backend, PostAfterRunsOnTheMainThreadOnceItsTimeHasCome) {
    using namespace std::chrono_literals;
    using clock = std::chrono::steady_clock;
    w::Win32Backend backend(w::BackendOptions{});
    const DWORD main_id = GetCurrentThreadId();
    std::vector<std::pair<int, DWORD>> ran;
    clock::time_point posted, late_ran;
    std::thread worker;
    int code = backend.run([&] {
        worker = std::thread([&] {
            posted = clock::now();
            // The later task is posted first: finding 1 before 2 in ran shows that tasks run by
            // due time, not in posting order. Quitting from this one keeps the loop alive until
            // both have run.
            EXPECT_TRUE(backend.post_after(150ms, [&] {
                ran.emplace_back(2, GetCurrentThreadId());
                late_ran = clock::now();
                backend.quit(0);
            }));
            EXPECT_TRUE(
                backend.post_after(20ms, [&] { ran.emplace_back(1, GetCurrentThreadId()); }));
        });
    });
    worker.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ran, (std::vector<std::pair<int, DWORD>>{{1, main_id}, {2, main_id}}));
    // Allows the 150 ms task to come up to 20 ms early.
    EXPECT_GE(late_ran - posted, 130ms); // the system's timer ticks are coarse
    EXPECT_FALSE(backend.post_after(1ms, [] {})) << "the loop is gone";
}
