// The updater's WinHTTP client against a local HTTPS server (the Linux side's scripted server,
// which Wine starts as the Unix program it is). Its test CA is put into the machine's Root store
// for the test, so the certificate is checked the way the program checks it. Wine only: on
// Windows the tests are skipped. Wine's WinHTTP error numbers and texts differ from Windows', so
// failures are checked by their kind, not their numbers.
#include "../unit/support/http_framing_cases.h"
#include "support.h"
#include "updater_plugin/http.h"
#include "wide.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <wincrypt.h>

using namespace win32_test;
namespace w = shell::win32;
namespace d = shell::detail;

namespace {

using UnixName = char*(CDECL*)(const wchar_t*);

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    auto tmp = path;
    tmp += L".tmp";
    std::ofstream(tmp, std::ios::binary) << text;
    std::filesystem::rename(tmp, path);
}

struct Route {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<int> chunks;
    int gap_ms = 0;
    std::optional<std::string> content_length;
};

// One server (and CA) for every test of a suite: the system's chain engine reads the Root
// store once per process, so a CA added later would not count.
struct Server {
    TempFolder dir{L"kv-https"}; // its removal ends the server
    PCCERT_CONTEXT ca = nullptr;
    int port = 0;
    nlohmann::json routes = nlohmann::json::object();

    ~Server() {
        if (ca) CertDeleteCertificateFromStore(ca); // frees the context too
    }

    // Empty when it started; else why not.
    std::string start() {
        auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (!unix_name) return "needs Wine to start the Unix test server";
        auto unix_path = [&](const std::wstring& path) {
            char* name = unix_name(path.c_str());
            std::string out = name ? name : "";
            HeapFree(GetProcessHeap(), 0, name);
            return out;
        };
        write_text(dir.path / L"routes.json", "{}");
        std::wstring here = std::filesystem::path(own_path()).parent_path();
        std::wstring line = L"/usr/bin/python3 " +
                            quote_argument(w::widen(unix_path(here + L"\\https_server_wine.py"))) +
                            L" " + quote_argument(w::widen(KORVEL_HTTPS_SERVER_SCRIPT)) + L" " +
                            quote_argument(w::widen(unix_path(dir.path.wstring())));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi))
            return "cannot start the server: " + w::os_error(GetLastError());
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (!pump_until([&] { return std::filesystem::exists(dir.path / L"port"); }))
            return "the HTTPS server did not start";
        port = std::stoi(read_text(dir.path / L"port"));
        return {};
    }

    // The test CA into the local machine's Root store (Wine runs elevated; on Windows the
    // current user's Root store would ask the user first).
    std::string trust_test_ca() {
        std::string pem = read_text(dir.path / L"ca.pem");
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            return "ca.pem is not PEM";
        std::vector<BYTE> der(size);
        CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                             nullptr);
        HCERTSTORE root =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (!root) return "cannot open the Root store: " + w::os_error(GetLastError());
        BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, &ca);
        // Written out now: the store would otherwise keep the change until its last
        // certificate is released.
        if (added) CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(root, 0);
        return added ? std::string() : "cannot add the CA: " + w::os_error(GetLastError());
    }

    void route(const std::string& path, const Route& r) {
        nlohmann::json j = {{"status", r.status},
                            {"body", r.body},
                            {"gap_ms", r.gap_ms},
                            {"headers", nlohmann::json::array()}};
        for (const auto& [name, value] : r.headers)
            j["headers"].push_back({name, value});
        if (!r.chunks.empty()) j["chunks"] = r.chunks;
        if (r.content_length) j["content_length"] = *r.content_length;
        route_json(path, j);
    }

    void route_json(const std::string& path, const nlohmann::json& j) {
        routes[path] = j;
        write_text(dir.path / L"routes.json", routes.dump());
    }

    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(port) + path;
    }

    std::vector<nlohmann::json> requests(const std::string& path) const {
        std::vector<nlohmann::json> out;
        std::istringstream lines(read_text(dir.path / L"requests.log"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        std::erase_if(out, [&](const nlohmann::json& r) { return r["path"] != path; });
        return out;
    }
};

template <bool Trusted> class ServerSuite : public ::testing::Test {
  protected:
    static inline std::unique_ptr<Server> server;
    static inline std::string failure;

    static void SetUpTestSuite() {
        server = std::make_unique<Server>();
        failure = server->start();
        if (failure.empty() && Trusted) failure = server->trust_test_ca();
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (failure == "needs Wine to start the Unix test server") GTEST_SKIP() << failure;
        ASSERT_EQ(failure, "");
    }
};
using LocalHttps = ServerSuite<true>;
using UntrustedHttps = ServerSuite<false>;

struct Fetched {
    std::expected<d::HttpHead, d::HttpError> result;
    std::optional<d::HttpHead> head;         // as on_head saw it
    std::optional<std::size_t> body_at_head; // bytes handed over before the head
    std::string body;
    int chunks = 0;
};

// `accept` answers the head (default: read the body).
Fetched fetch(const std::string& url, std::function<bool(const d::HttpHead&)> accept = {}) {
    Fetched f{d::HttpHead{}, {}, {}, {}, 0};
    d::HttpGet get;
    get.url = url;
    get.headers = {{"Accept", "application/octet-stream"},
                   {"User-Agent", "mirel-plugin-updater/2.14.0"}};
    get.on_head = [&](const d::HttpHead& head) {
        f.head = head;
        f.body_at_head = f.body.size();
        return accept ? accept(head) : true;
    };
    get.on_body = [&](std::span<const std::uint8_t> chunk) {
        f.body.append(chunk.begin(), chunk.end());
        ++f.chunks;
        return true;
    };
    f.result = d::http_get(get);
    return f;
}

} // namespace

TEST_F(LocalHttps, TrustedServerStreamsTheBodyAfterTheHeadAndGetsOurHeaders) {
    std::string body(100000, 'x');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    server->route("/package", {200, body, {{"X-Release", "1.6.1"}}, {1000, 49000, 50000}, 100, {}});
    server->route("/moved", {302, "", {{"Location", "/package"}}, {}, 0, {}});

    Fetched f = fetch(server->url("/moved"));
    ASSERT_TRUE(f.result) << f.result.error().text;
    auto& head = f.head;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200); // the redirect was followed; the head is the final one
    EXPECT_EQ(head->header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(head->header("X-RELEASE"), "1.6.1");
    EXPECT_FALSE(head->header("Location"));
    EXPECT_EQ(f.body_at_head, 0u);
    EXPECT_EQ(f.body, body);
    EXPECT_GT(f.chunks, 1); // handed over as it arrived, not in one piece at the end

    auto asked = server->requests("/moved");
    auto followed = server->requests("/package");
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(followed.size(), 1u);
    asked.push_back(followed[0]);
    for (const auto& r : asked) {
        EXPECT_EQ(r["headers"]["Accept"], "application/octet-stream");
        EXPECT_EQ(r["headers"]["User-Agent"], "mirel-plugin-updater/2.14.0");
    }
}

// The same table as the curl client's (tests/unit/http_framing_test.cpp).
TEST_F(LocalHttps, EachBodyIsFramedByItsOwnHead) {
    framing_cases::check_cases(
        [&](const std::string& path, const nlohmann::json& route) {
            server->route_json(path, route);
        },
        [&](const std::string& path) { return server->url(path); }, true);
}

TEST_F(LocalHttps, RefusedHeadLeavesTheBodyUnreadAndStatusIsKept) {
    server->route("/missing", {404, "not here", {}, {}, 0, {}});
    Fetched f =
        fetch(server->url("/missing"), [](const d::HttpHead& h) { return h.status == 200; });
    ASSERT_TRUE(f.result) << f.result.error().text;
    EXPECT_EQ(f.result->status, 404);
    EXPECT_TRUE(f.body.empty());
}

TEST_F(LocalHttps, ShortBodyFailsWhileReading) {
    server->route("/short", {200, "only this", {}, {}, 0, std::string("50")});
    Fetched f = fetch(server->url("/short"));
    ASSERT_FALSE(f.result);
    EXPECT_EQ(f.result.error().stage, d::HttpError::body);
    EXPECT_TRUE(f.result.error().text.starts_with("error reading a body from connection: "))
        << f.result.error().text;
}

TEST_F(UntrustedHttps, CertificateAndPlainHttpFailBeforeAnyHead) {
    server->route("/package", {200, "secret", {}, {}, 0, {}}); // the CA is not trusted here
    for (const auto& target :
         {server->url("/package"), "http://localhost:" + std::to_string(server->port) + "/"}) {
        Fetched f = fetch(target);
        ASSERT_FALSE(f.result) << target;
        EXPECT_FALSE(f.head);
        EXPECT_EQ(f.result.error().stage, d::HttpError::send);
        EXPECT_TRUE(
            f.result.error().text.starts_with("error sending request for url (" + target + "): "))
            << f.result.error().text;
    }
}
