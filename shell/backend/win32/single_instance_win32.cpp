#include "single_instance_win32.h"

#include "single_instance.h"
#include "wide.h"

namespace shell::win32 {
namespace {

// The window owns its HandOverContext: WM_CREATE stores the pointer passed to CreateWindowExW, and
// WM_DESTROY deletes it and clears the slot so that later messages find null.
LRESULT CALLBACK receiver_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    case WM_COPYDATA: {
        auto* context = reinterpret_cast<HandOverContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (!context || !cds) return 1;
        if (cds->dwData != detail::kPayloadNul && cds->dwData != detail::kPayloadPipe) return 1;
        // The length comes from cbData because the payload may contain NUL characters. The memory
        // is valid only while this message is being handled.
        std::string_view bytes(static_cast<const char*>(cds->lpData),
                               cds->lpData ? cds->cbData : 0);
        // The core decodes the NUL form; the "|" form is brought into it here.
        auto message =
            detail::decode_second_instance_payload(bytes, static_cast<std::uint32_t>(cds->dwData));
        if (context->on_message)
            context->on_message(detail::encode_second_instance_payload(message.cwd, message.args));
        return 1;
    }
    case WM_DESTROY:
        delete reinterpret_cast<HandOverContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

} // namespace

HandOver::~HandOver() {
    // The window goes first: a launch that then finds the mutex waits for it, instead of finding
    // it free while the window still takes hand-overs that nobody will serve.
    window.reset();
    if (mutex) ReleaseMutex(mutex.get());
}

// The first call counts the terminator and the second does not: for C:\work, n is 8 and got is 7.
// If got reaches n, the folder changed to a longer one in between, and the result is empty.
std::string current_folder_text() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buffer(n, L'\0');
    DWORD got = GetCurrentDirectoryW(n, buffer.data());
    if (got == 0 || got >= n) return {};
    buffer.resize(got);
    return narrow(buffer);
}

namespace {

enum class Sent { taken, busy, gone };

// WM_COPYDATA to the running instance's window, waiting at most 10 s for it.
Sent send_payload(HWND target, const std::string& payload) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    if (pid != 0) AllowSetForegroundWindow(pid);
    COPYDATASTRUCT cds{};
    cds.dwData = detail::kPayloadNul;
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = const_cast<char*>(payload.data());
    DWORD_PTR ignored = 0;
    if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                            static_cast<UINT>(detail::kHandoverTimeout.count()), &ignored))
        return Sent::taken;
    // A window destroyed meanwhile belonged to an instance that is quitting.
    return GetLastError() == ERROR_TIMEOUT ? Sent::busy : Sent::gone;
}

// The mutex exists: hand over to its window, or wait for the window or the mutex (its holder
// starts, or quits). True when this launch now owns the mutex.
bool hand_over_or_own(HANDLE mutex, const std::wstring& class_name, const std::wstring& title,
                      const std::string& payload, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (HWND target = FindWindowW(class_name.c_str(), title.c_str()))
            if (send_payload(target, payload) != Sent::gone) return false;
        DWORD got = WaitForSingleObject(mutex, static_cast<DWORD>(detail::kClaimPoll.count()));
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

} // namespace

InstanceResult claim_single_instance(std::string_view identifier, const std::string& payload,
                                     std::function<void(std::string)> on_message,
                                     std::chrono::milliseconds wait) {
    std::wstring id = widen(identifier);
    std::wstring class_name = id + L"-sic";
    std::wstring title = id + L"-siw";
    InstanceResult result;

    Handle mutex(CreateMutexW(nullptr, TRUE, (id + L"-sim").c_str()));
    // Found with nobody answering for the whole wait: this launch ends too, since running beside
    // the holder would make two clients of one profile.
    if (GetLastError() == ERROR_ALREADY_EXISTS &&
        !hand_over_or_own(mutex.get(), class_name, title, payload, wait)) {
        result.role = detail::InstanceRole::handed_over;
        return result;
    }
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = receiver_proc;
    wc.hInstance = module;
    wc.lpszClassName = class_name.c_str();
    RegisterClassExW(&wc);
    auto* context = new HandOverContext{std::move(on_message)};
    HWND hwnd = CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, class_name.c_str(),
        title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, module, context);
    if (hwnd)
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    else
        delete context; // WM_CREATE never stored it
    result.held = std::make_unique<HandOver>();
    result.held->mutex = std::move(mutex);
    result.held->window.reset(hwnd);
    return result;
}

} // namespace shell::win32
