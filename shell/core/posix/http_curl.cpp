// One HTTPS exchange over libcurl. curl is told to ignore Content-Length, since it would refuse
// or cut a body whose length header is not a number; each body is framed here instead, by its
// own head (body_framing). Redirects are not followed by curl: their heads end the exchange,
// so their bodies are never waited for.
#include "task_runtime.h"
#include "updater_plugin/http.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace shell::detail {
namespace {

// Collects body bytes into pieces of up to body_piece_limit; flushed whenever curl is about to
// wait for the network, so a piece is what arrived together.
struct BodyPieces {
    const HttpGet* request = nullptr;
    std::vector<std::uint8_t> pending;
    bool refused = false;
    // False once on_body has refused a piece.
    bool add(std::span<const std::uint8_t> bytes);
    bool flush();
};

bool BodyPieces::add(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && !refused) {
        const std::size_t room = body_piece_limit - pending.size();
        const std::size_t take = std::min(room, bytes.size());
        pending.insert(pending.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
        bytes = bytes.subspan(take);
        if (pending.size() == body_piece_limit) flush();
    }
    return !refused;
}

bool BodyPieces::flush() {
    if (!pending.empty() && !refused && request->on_body && !request->on_body(pending))
        refused = true;
    pending.clear();
    return !refused;
}

struct Transfer {
    const HttpGet* request = nullptr;
    CURL* curl = nullptr;
    std::vector<HttpHeader> pending; // headers of the response being received
    HttpHead head;
    std::optional<std::string> location; // the response is a redirect
    bool head_done = false;
    bool stopped = false; // on_head left the body unread
    BodyFraming framing;
    BodyPieces body;
    std::uint64_t received = 0;
    bool complete = false; // the body is whole: the rest of the connection is not ours

    // Judges the final head once; false when the transfer ends here (the body is not wanted,
    // or the head says there is none).
    bool finish_head() {
        if (head_done) return !stopped && !complete;
        head_done = true;
        head.headers = pending;
        if (request->on_head && !request->on_head(head)) stopped = true;
        framing = body_framing(head);
        if (framing.kind == BodyFraming::none ||
            (framing.kind == BodyFraming::sized && framing.length == 0))
            complete = true;
        return !stopped && !complete;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->pending.clear(); // an interim response came first
    } else if (line == "\r\n" || line == "\n") {
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->head.status);
        if (t->head.status < 200) return size * count; // interim: the real head follows
        if ((t->location = redirect_location(HttpHead{t->head.status, t->pending}))) return 0;
        // The final head is judged now, so that a body that fails even before its first byte
        // counts as a body failure.
        if (!t->finish_head()) return 0;
    } else if (auto header = parse_header_line(line)) {
        t->pending.push_back(std::move(*header));
    }
    return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->finish_head()) return CURL_WRITEFUNC_ERROR;
    std::size_t take = size * count;
    if (t->framing.kind == BodyFraming::sized)
        take = static_cast<std::size_t>(
            std::min<std::uint64_t>(take, t->framing.length - t->received));
    t->received += take;
    if (!t->body.add({reinterpret_cast<const std::uint8_t*>(data), take}))
        return CURL_WRITEFUNC_ERROR;
    if (t->framing.kind == BodyFraming::sized && t->received == t->framing.length) {
        t->complete = true; // anything after the announced length is not part of the body
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// The easy handle leaves the multi handle before either is cleaned up.
struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
};

// Runs the transfer, handing the body over in the pieces that arrived together: what one round
// of reading brought in is flushed before curl waits for the network again. The end of the
// application wakes the wait and ends the transfer, however stalled the server.
CURLcode perform(CURLM* multi, Transfer& t) {
    const std::stop_token stop = current_task_stop();
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
        if (stop.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (!t.body.flush()) return CURLE_WRITE_ERROR;
        if (!running) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE) return message->data.result;
            return CURLE_OK;
        }
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
}

} // namespace

std::expected<HttpExchange, HttpError> http_exchange(const HttpGet& request, const std::string& url,
                                                     Deadline deadline) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::string failed = "error sending request for url (" + request.url + ")";
    const auto client_error = [] {
        return std::unexpected(HttpError{"failed to create the HTTP client", HttpError::client});
    };

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!multi || !curl) return client_error();
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
        std::string line = h.name + ": " + h.value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return client_error();
        (void)headers.release();
        headers.reset(grown);
    }
    Transfer t;
    t.request = &request;
    t.curl = curl.get();
    t.body.request = &request;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Updates travel over HTTPS only; redirects are followed by the caller, on the same rule.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/1.1 only: there the body can run to the end of the connection when its length
    // header is not a number (an HTTP/2 stack resets such a stream).
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.limits.low_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(request.limits.low_speed_window.count()));
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(1, left.count())));
    }
    // A proxy's answer to CONNECT is not the response.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    auto ca = updater_test_ca();
    if (ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());

    if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) return client_error();
    CURLcode rc = CURLE_OK;
    {
        Attached attached{multi.get(), c};
        rc = perform(multi.get(), t);
    }
    if (t.location) return HttpExchange{HttpHead{t.head.status, t.pending}, t.location};
    t.body.flush();
    if ((t.stopped || t.complete) && !t.body.refused) return HttpExchange{t.head, std::nullopt};
    const auto body_error = [](std::string detail) {
        return std::unexpected(
            HttpError{"error reading a body from connection: " + detail, HttpError::body});
    };
    if (t.body.refused) return body_error("the body was refused");
    if (rc != CURLE_OK) {
        std::string detail = error[0] ? error : curl_easy_strerror(rc);
        if (t.head_done) return body_error(detail);
        return std::unexpected(HttpError{failed + ": " + detail, HttpError::send});
    }
    t.finish_head();
    if (t.framing.kind == BodyFraming::sized && t.received < t.framing.length)
        return body_error("transfer closed with " + std::to_string(t.framing.length - t.received) +
                          " bytes remaining to read");
    return HttpExchange{t.head, std::nullopt};
}

} // namespace shell::detail
