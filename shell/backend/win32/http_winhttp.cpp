// One HTTPS exchange of the updater over WinHTTP: the user's proxy settings (automatic
// detection, a configuration script or a named proxy, as the system's Internet settings say),
// certificates verified against the system store, the body streamed to the caller as it
// arrives. WinHTTP follows no redirect itself: a redirect's head ends the exchange and the
// caller follows it, and each body is framed by its own head (body_framing), as on Linux.
#include "updater_plugin/http.h"

#include "handle.h"
#include "task_runtime.h"
#include "wide.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <shell/updater.h>
#include <string>
#include <vector>
#include <winhttp.h>

namespace shell::detail {
namespace {

void close_internet(HINTERNET h) {
    WinHttpCloseHandle(h);
}
using Internet = win32::Owned<HINTERNET, close_internet>;

// WinHTTP's own messages live in winhttp.dll, not in the system's table.
std::string winhttp_error(DWORD code) {
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t* text = nullptr;
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring message = n ? std::wstring(text, n) : std::wstring();
        if (text) LocalFree(text);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                    message.back() == L' ' || message.back() == L'.'))
            message.pop_back();
        if (message.empty()) return "WinHTTP error " + std::to_string(code);
        return win32::narrow(message) + " (os error " + std::to_string(code) + ")";
    }
    return win32::os_error(code);
}

// Strings the proxy calls hand out belong to the caller, who frees them with GlobalFree.
struct GlobalText {
    wchar_t* text = nullptr;
    explicit GlobalText(wchar_t* t) : text(t) {}
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text) GlobalFree(text);
    }
};

// The proxy for `url` from the current user's Internet settings. No answer leaves the session's
// default (WinHTTP's own machine-wide setting).
void choose_proxy(HINTERNET session, HINTERNET request, const std::wstring& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&raw)) return;
    GlobalText config_url{raw.lpszAutoConfigUrl}, proxy{raw.lpszProxy}, bypass{raw.lpszProxyBypass};

    if (raw.fAutoDetect || config_url.text) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (config_url.text) {
            options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = config_url.text;
        }
        if (raw.fAutoDetect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO found{};
        if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) {
            GlobalText found_proxy{found.lpszProxy}, found_bypass{found.lpszProxyBypass};
            WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &found, sizeof found);
            return;
        }
        // No script or no detection result: the named proxy, if any, still applies.
    }
    if (proxy.text) {
        WINHTTP_PROXY_INFO use{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.text, bypass.text};
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &use, sizeof use);
    }
}

std::wstring query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    text.resize(size / sizeof(wchar_t));
    return text;
}

// The status and headers of the response.
HttpHead read_head(HINTERNET request) {
    HttpHead head;
    DWORD status = 0, size = sizeof status;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        head.status = static_cast<long>(status);
    std::string raw = win32::narrow(query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
    std::string_view rest = raw;
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (auto header = parse_header_line(line)) head.headers.push_back(std::move(*header));
    }
    return head;
}

// Fails a body that averages under the limit over a whole window (silence is cut by the
// receive time-out, which is one window long).
struct LowSpeed {
    const HttpLimits& limits;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;

    bool too_slow(std::uint64_t more) {
        bytes += more;
        const auto now = std::chrono::steady_clock::now();
        if (now - since < limits.low_speed_window) return false;
        const auto wanted = std::uint64_t{limits.low_speed_bytes} *
                            static_cast<std::uint64_t>(limits.low_speed_window.count());
        if (bytes < wanted) return true;
        since = now;
        bytes = 0;
        return false;
    }
};

std::string too_slow_text(const HttpLimits& limits) {
    return "Operation too slow. Less than " + std::to_string(limits.low_speed_bytes) +
           " bytes/sec transferred the last " + std::to_string(limits.low_speed_window.count()) +
           " seconds";
}

} // namespace

std::expected<HttpExchange, HttpError> http_exchange(const HttpGet& request,
                                                     const std::string& target, Deadline deadline) {
    const std::string failed = "error sending request for url (" + request.url + ")";
    auto fail = [&](DWORD code) {
        return std::unexpected(HttpError{failed + ": " + winhttp_error(code), HttpError::send});
    };
    const std::wstring url = win32::widen(target);

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail(GetLastError());
    // Updates travel over HTTPS only.
    if (parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::unexpected(
            HttpError{failed + ": only https URLs are allowed", HttpError::send});
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // The agent also names the program to a proxy configuration script's server.
    auto agent_text = HttpHead{0, request.headers}.header("User-Agent");
    std::wstring agent = agent_text ? win32::widen(*agent_text) : std::wstring();
    Internet session(WinHttpOpen(agent_text ? agent.c_str() : nullptr,
                                 WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return std::unexpected(HttpError{"failed to create the HTTP client", HttpError::client});
    // Each wait for data lasts one low-speed window at most (and never past the deadline); the
    // head, however it trickles, must be whole within it too.
    auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(request.limits.low_speed_window);
    if (deadline)
        wait = std::min(wait, std::max(std::chrono::milliseconds(1),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           *deadline - std::chrono::steady_clock::now())));
    const int wait_ms = static_cast<int>(wait.count());
    WinHttpSetTimeouts(session.get(), 30000, 30000, 30000, wait_ms);
    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(GetLastError());
    Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_SECURE));
    if (!req) return fail(GetLastError());
    // Nor is a connection kept for another request: what follows a body framed by its length
    // (or a redirect's unread body) must never be read as the next response.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD head_wait = static_cast<DWORD>(wait_ms);
    WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait,
                     sizeof head_wait);
    choose_proxy(session.get(), req.get(), url);

    std::wstring header_lines;
    for (const auto& h : request.headers)
        header_lines += win32::widen(h.name) + L": " + win32::widen(h.value) + L"\r\n";
    if (!header_lines.empty() &&
        !WinHttpAddRequestHeaders(req.get(), header_lines.c_str(),
                                  static_cast<DWORD>(header_lines.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return fail(GetLastError());
    // No security flags are set: the server's chain must verify against the system store and
    // name the host.
    if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr))
        return fail(GetLastError());

    HttpHead head = read_head(req.get());
    // A redirect's body is never read: closing the request drops it with the connection.
    if (auto location = redirect_location(head)) return HttpExchange{head, location};
    if (request.on_head && !request.on_head(head)) return HttpExchange{head, std::nullopt};
    const BodyFraming framing = body_framing(head);
    if (framing.kind == BodyFraming::none) return HttpExchange{head, std::nullopt};

    auto body_error = [](std::string detail) {
        return std::unexpected(
            HttpError{"error reading a body from connection: " + detail, HttpError::body});
    };
    // WinHTTP reads a Content-Length its own way ("4x00" as 4) and ends the body there, where
    // the rule says it runs to the end of the connection: such a body is refused, never cut.
    if (framing.kind == BodyFraming::to_close && head.header("Content-Length"))
        return body_error("the Content-Length " + *head.header("Content-Length") +
                          " is not a number");
    const bool sized = framing.kind == BodyFraming::sized;
    std::uint64_t received = 0;
    LowSpeed speed{request.limits};
    std::vector<std::uint8_t> buffer(body_piece_limit);
    const std::stop_token stop = current_task_stop();
    while (!sized || received < framing.length) {
        // The end of the application ends a download between its reads.
        if (stop.stop_requested()) return body_error("the application is ending");
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req.get(), &available))
            return body_error(winhttp_error(GetLastError()));
        if (available == 0) break; // the end of the body
        DWORD want = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
        if (sized)
            want = static_cast<DWORD>(std::min<std::uint64_t>(want, framing.length - received));
        DWORD read = 0;
        if (!WinHttpReadData(req.get(), buffer.data(), want, &read))
            return body_error(winhttp_error(GetLastError()));
        if (read == 0) break;
        received += read;
        if (request.on_body && !request.on_body({buffer.data(), read}))
            return body_error("the body was refused");
        if (deadline && std::chrono::steady_clock::now() > *deadline)
            return body_error(
                "Operation timed out after " +
                std::to_string(
                    request.limits.total.value_or(std::chrono::milliseconds(0)).count()) +
                " milliseconds with " + std::to_string(received) + " bytes received");
        if (speed.too_slow(read)) return body_error(too_slow_text(request.limits));
    }
    // WinHTTP may end quietly when the server closes early; the promised length tells.
    if (sized && received < framing.length)
        return body_error("the connection closed with " +
                          std::to_string(framing.length - received) + " bytes of the body unread");
    return HttpExchange{head, std::nullopt};
}

} // namespace shell::detail
