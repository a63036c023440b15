/*
 * Lets the first launch of a program claim its identifier and makes later launches pass their
 * payload to it. claim_single_instance creates a named mutex; whoever creates it first also opens
 * a hidden window, and a later launch finds that window by class and title and sends it
 * WM_COPYDATA. receiver_proc decodes the message and calls on_message on the window's thread. The
 * returned HandOver must be kept for as long as the claim should last.
 */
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

// Ownership is released while the handle is still open, and ReleaseMutex works only on the thread
// that owns the mutex. The members then go in reverse order: the window first, the mutex handle
// last.
HandOver::~HandOver() {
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

InstanceResult claim_single_instance(std::string_view identifier, const std::string& payload,
                                     std::function<void(std::string)> on_message) {
    std::wstring id = widen(identifier);
    std::wstring class_name = id + L"-sic";
    std::wstring title = id + L"-siw";
    InstanceResult result;

    Handle mutex(CreateMutexW(nullptr, TRUE, (id + L"-sim").c_str()));
    // The last error has to be read before another API call replaces it. CreateMutexW also
    // succeeds for an existing name, so only this code tells a later launch from the first.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = receiver_proc;
        wc.hInstance = module;
        wc.lpszClassName = class_name.c_str();
        RegisterClassExW(&wc);
        auto* context = new HandOverContext{std::move(on_message)};
        HWND hwnd = CreateWindowExW(
            WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
            class_name.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, module, context);
        if (hwnd)
            SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
        else
            delete context; // WM_CREATE never stored it
        result.held = std::make_unique<HandOver>();
        result.held->mutex = std::move(mutex);
        result.held->window.reset(hwnd);
        return result;
    }

    HWND target = FindWindowW(class_name.c_str(), title.c_str());
    // The name is taken but no window answers, for example because the first instance is still
    // starting. The payload is not delivered, and the role tells the caller so.
    if (!target) {
        result.role = detail::InstanceRole::second_running;
        return result;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    // Windows restricts which process may take the foreground; this launch passes its right on so
    // the first instance can bring its own window forward.
    if (pid != 0) AllowSetForegroundWindow(pid);
    COPYDATASTRUCT cds{};
    cds.dwData = detail::kPayloadNul;
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = const_cast<char*>(payload.data());
    // The send is synchronous, so payload stays alive while the receiver reads it. The limit of
    // 10000 ms keeps this launch from hanging on a first instance that does not respond.
    SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000,
                        nullptr);
    result.role = detail::InstanceRole::handed_over;
    return result;
}

} // namespace shell::win32
