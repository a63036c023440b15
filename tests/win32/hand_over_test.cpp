// Two processes hand over through the real mutex and window.
#include "hand_over_peer.h"
#include "single_instance.h"
#include "single_instance_win32.h"
#include "support.h"
#include "wide.h"
#include "win32_backend.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

using namespace win32_test;
namespace w = shell::win32;

int hand_over_peer(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // The payload the core builds (its folder is replaced by the backend's wide reading).
    auto payload = shell::detail::encode_second_instance_payload("ignored", args);
    w::Win32Backend backend(w::BackendOptions{});
    auto role = backend.single_instance(args[2], payload, {});
    return role == shell::detail::InstanceRole::handed_over ? 0 : 10 + static_cast<int>(role);
}

namespace {

std::string unique_identifier() {
    return "org.marrowgate.korvel-chat-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
}

struct Receiver {
    std::string identifier = unique_identifier();
    std::unique_ptr<w::Win32Backend> backend =
        std::make_unique<w::Win32Backend>(w::BackendOptions{});
    std::vector<std::string> received;
    shell::detail::InstanceRole role = backend->single_instance(
        identifier, "", [this](std::string payload) { received.push_back(std::move(payload)); });

    HWND window() const {
        return FindWindowW(w::widen(identifier + "-sic").c_str(),
                           w::widen(identifier + "-siw").c_str());
    }
    LRESULT send(ULONG_PTR code, const std::string& bytes) const {
        COPYDATASTRUCT cds{code, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
        return SendMessageW(window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
};

// Starts this program as the second launch in `cwd`; gives its exit code.
std::optional<DWORD> launch_peer(const std::string& identifier,
                                 const std::vector<std::wstring>& args,
                                 const std::filesystem::path& cwd, std::vector<std::string>* sent) {
    std::wstring exe = own_path();
    std::wstring line = quote_argument(exe) + L" --hand-over " + w::widen(identifier);
    for (const auto& a : args)
        line += L" " + quote_argument(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(),
                        &si, &pi))
        return std::nullopt;
    w::Handle process(pi.hProcess), thread(pi.hThread);
    *sent = {w::narrow(exe), "--hand-over", identifier};
    for (const auto& a : args)
        sent->push_back(w::narrow(a));
    pump_until([&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; });
    DWORD code = 99;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

} // namespace

TEST(HandOver, SecondLaunchDeliversFolderAndArgumentsByteForByte) {
    Receiver first;
    ASSERT_EQ(first.role, shell::detail::InstanceRole::first);
    TempFolder cwd(L"kv-Grüße 日本");
    std::vector<std::wstring> args = {L"with blanks",
                                      L"a|b|c",
                                      L"",
                                      L"Grüße 日本 😀",
                                      std::wstring(L"lone") + wchar_t(0xD800) + L"x",
                                      L"C:\\path with\\trailing\\"};
    std::vector<std::string> sent;
    auto code = launch_peer(first.identifier, args, cwd.path, &sent);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << "the second launch ends with 0 after handing over";
    ASSERT_TRUE(pump_until([&] { return !first.received.empty(); }));

    ASSERT_EQ(first.received.size(), 1u);
    std::string expected = w::narrow(cwd.path.native());
    for (const auto& a : sent)
        expected += std::string(1, '\0') + a;
    EXPECT_EQ(first.received[0], expected);
    EXPECT_NE(first.received[0].find("lone\xEF\xBF\xBDx"), std::string::npos)
        << "an unpaired surrogate arrives as U+FFFD";
    auto message = shell::detail::decode_second_instance_payload(first.received[0],
                                                                 shell::detail::kPayloadNul);
    ASSERT_EQ(message.args.size(), 9u);
    EXPECT_EQ(message.args[4], "a|b|c");
    EXPECT_EQ(message.args[5], "");
}

TEST(HandOver, ReceiverWindowAndMessageForms) {
    Receiver first;
    HWND hwnd = first.window();
    ASSERT_NE(hwnd, nullptr);
    auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    DWORD wanted = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
    EXPECT_EQ(ex & wanted, wanted);
    // Windows adds WS_CLIPSIBLINGS to every top-level window.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS),
              DWORD(WS_POPUP | WS_VISIBLE));

    // The "|" form: up to the first NUL only, brought into the NUL form for the core.
    EXPECT_EQ(first.send(1542, std::string("a|b|c\0ignored|x", 15)), 1);
    EXPECT_EQ(first.send(1542, "just-a-folder"), 1);
    EXPECT_EQ(first.send(7, "a\0b"), 1);
    EXPECT_EQ(first.send(1543, std::string("\xFF\0x", 3)), 1);
    ASSERT_EQ(first.received.size(), 3u) << "other dwData values are ignored";
    EXPECT_EQ(first.received[0], std::string("a\0b\0c", 5));
    EXPECT_EQ(first.received[1], "just-a-folder");
    EXPECT_EQ(first.received[2], std::string("\xEF\xBF\xBD\0x", 5));
}

// A mutex without a window belongs to an instance that starts or quits: a launch never runs
// beside its holder. It ends when the holder keeps it, and becomes the first instance once the
// holder has let it go (its handle may still be open: the holder is on its way out).
TEST(HandOver, MutexWithoutWindowIsWaitedForAndExitReleases) {
    using namespace std::chrono_literals;
    std::string id = unique_identifier();
    std::wstring name = w::widen(id + "-sim");
    w::Handle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    w::Handle let_go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    w::Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread holder([&] { // a mutex is owned by a thread: the holder needs its own
        w::Handle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
        SetEvent(held.get());
        WaitForSingleObject(let_go.get(), INFINITE);
        ReleaseMutex(mutex.get());
        WaitForSingleObject(done.get(), INFINITE);
    });
    WaitForSingleObject(held.get(), INFINITE);

    auto start = std::chrono::steady_clock::now();
    auto kept = w::claim_single_instance(id, "x", {}, 300ms);
    EXPECT_EQ(kept.role, shell::detail::InstanceRole::handed_over);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(kept.held, nullptr);

    SetEvent(let_go.get());
    auto freed = w::claim_single_instance(id, "x", {}, 300ms);
    EXPECT_EQ(freed.role, shell::detail::InstanceRole::first);
    ASSERT_NE(freed.held, nullptr);
    EXPECT_NE(FindWindowW(w::widen(id + "-sic").c_str(), nullptr), nullptr);
    freed.held.reset();
    SetEvent(done.get());
    holder.join();

    auto first = std::make_unique<Receiver>();
    EXPECT_EQ(first->role, shell::detail::InstanceRole::first);
    std::string identifier = first->identifier;
    first.reset(); // the backend's end gives up the mutex and the window
    EXPECT_EQ(FindWindowW(w::widen(identifier + "-sic").c_str(), nullptr), nullptr);
    w::Handle again(CreateMutexW(nullptr, TRUE, w::widen(identifier + "-sim").c_str()));
    EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
}
