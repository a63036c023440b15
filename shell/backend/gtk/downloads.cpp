#include "downloads.h"

#include "command_groups/base_dirs.h"
#include "own_origin.h"
#include "text/download_names.h"
#include "user_activation.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <shell/files.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::gtk {
namespace {

constexpr const char* kRecordKey = "korvel-download";
// Beyond this many copies of one name the download is dropped rather than numbered on.
constexpr unsigned kMaxCopies = 10000;
// WebKit writes a download beside its destination under this suffix and renames it when done.
constexpr const char* kWebKitPartSuffix = ".wkdownload";

struct DownloadRecord {
    bool refused = false;
    bool failed = false;
    std::function<void(const std::filesystem::path&)> on_saved;
    std::filesystem::path folder;
    std::string name;                // the safe file name
    std::filesystem::path temporary; // the destination WebKit writes
};

using Outcome = std::expected<std::filesystem::path, std::string>;

std::string errno_text(const std::filesystem::path& path) {
    return path_text(path) + ": " + std::strerror(errno);
}

bool exists_here(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A document of the window's own origin asked: WebKit names it as the referrer (no page can
// name another's), or the address is a blob that origin made (a blob: URL carries its maker's
// origin; WebKit sends no referrer for one).
bool asked_by_own_document(const MainWindow& w, WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (!request) return false;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    if (referrer && on_own_origin(w, referrer)) return true;
    const char* uri = webkit_uri_request_get_uri(request);
    auto url = parse_url(uri ? uri : "");
    return url && url->scheme == "blob" && on_own_origin(w, url->path);
}

// A hidden name of our own in the folder, free for WebKit's exclusive create and its part file.
Outcome temporary_name(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".korvel-%08x%08x.download", g_random_int(),
                      g_random_int());
        auto path = folder / name;
        if (!exists_here(path) && !exists_here(path.string() + kWebKitPartSuffix)) return path;
    }
    return std::unexpected(path_text(folder) + ": no free temporary name");
}

Outcome prepare(DownloadRecord& r, std::string_view suggested) {
    auto folder = detail::download_folder();
    if (!folder) return std::unexpected("no download folder: " + folder.error());
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (!std::filesystem::is_directory(*folder, ec))
        return std::unexpected(path_text(*folder) + " is not a folder");
    r.folder = *folder;
    r.name = detail::safe_download_name(suggested);
    auto temporary = temporary_name(r.folder);
    if (temporary) r.temporary = *temporary;
    return temporary;
}

void remove_partial(const DownloadRecord& r) {
    if (r.temporary.empty()) return;
    ::unlink(r.temporary.c_str());
    ::unlink((r.temporary.string() + kWebKitPartSuffix).c_str());
}

// The complete file under the first free name: each candidate is reserved by an exclusive
// create, so neither a file that was there nor one that appeared meanwhile is replaced.
Outcome move_into_place(const DownloadRecord& r) {
    struct stat st {};
    if (::lstat(r.temporary.c_str(), &st) != 0) return std::unexpected(errno_text(r.temporary));
    if (!S_ISREG(st.st_mode)) return std::unexpected(path_text(r.temporary) + ": not a file");
    if (::chmod(r.temporary.c_str(), st.st_mode & 0666) != 0)
        return std::unexpected(errno_text(r.temporary));
    for (unsigned n = 0; n < kMaxCopies; ++n) {
        auto target = r.folder / (n == 0 ? r.name : detail::numbered_download_name(r.name, n));
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno_text(target));
        }
        ::close(fd);
        if (::rename(r.temporary.c_str(), target.c_str()) != 0) {
            auto error = errno_text(target);
            ::unlink(target.c_str());
            return std::unexpected(error);
        }
        return target;
    }
    return std::unexpected(path_text(r.folder / r.name) + ": no free name");
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& r = *static_cast<DownloadRecord*>(data);
    if (r.refused) {
        webkit_download_cancel(download);
        return TRUE;
    }
    auto temporary = prepare(r, suggested ? suggested : "");
    if (!temporary) {
        g_warning("download not saved: %s", temporary.error().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    g_string uri(g_filename_to_uri(temporary->c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
    static_cast<DownloadRecord*>(data)->failed = true;
}

// WebKit reports a body that the server cut short as finished: fewer bytes than the response
// announced (unencoded, so the count is the file's) make an incomplete file.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
    guint64 announced = webkit_uri_response_get_content_length(response);
    return announced > 0 && webkit_download_get_received_data_length(download) < announced;
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& r = *static_cast<DownloadRecord*>(data);
    if (r.refused || r.failed || r.temporary.empty() || cut_short(download))
        return remove_partial(r);
    auto saved = move_into_place(r);
    if (!saved) {
        g_warning("download not saved: %s", saved.error().c_str());
        return remove_partial(r);
    }
    if (r.on_saved) r.on_saved(*saved);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto& w = *static_cast<MainWindow*>(data);
    auto* record = new DownloadRecord;
    g_object_set_data_full(G_OBJECT(download), kRecordKey, record,
                           [](gpointer p) { delete static_cast<DownloadRecord*>(p); });
    // Connected even when refused: should WebKit go on, its defaults must not decide.
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), record);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), record);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), record);
    record->refused = webkit_download_get_web_view(download) != w.view ||
                      !(asked_by_own_document(w, download) || use_user_activation(w));
    if (record->refused) return webkit_download_cancel(download);
    record->on_saved = w.spec.on_download_saved;
}

// Content-Disposition as WebKit reads it: the part before any ';' is "attachment".
bool is_attachment(const char* disposition) {
    if (!disposition) return false;
    std::string_view value(disposition);
    value = value.substr(0, value.find(';'));
    auto first = value.find_first_not_of(" \t\r\n");
    auto last = value.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    value = value.substr(first, last - first + 1);
    constexpr std::string_view kAttachment = "attachment";
    return value.size() == kAttachment.size() &&
           g_ascii_strncasecmp(value.data(), kAttachment.data(), kAttachment.size()) == 0;
}

} // namespace

gboolean decide_frame_response(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition =
        headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!is_attachment(disposition) &&
        webkit_response_policy_decision_is_mime_type_supported(decision))
        return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

void connect_downloads(MainWindow& w) {
    w.signals.push_back(connect(w.context.get(), "download-started", &on_download_started, &w));
}

} // namespace shell::gtk
