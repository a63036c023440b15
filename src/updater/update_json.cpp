/*
 * Writes the update records as JSON text by hand, which fixes the member order and the form of the
 * percentage. Strings go through the shell's JSON writer, and an absent record becomes null.
 */
#include "updater/update_json.h"

#include <charconv>
#include <shell/json.h>

namespace korvel {

std::string format_percent(double percent) {
    char buf[64];
    // Without a precision, to_chars gives the shortest exact form: 50.0 comes out as "50" and gets
    // ".0" below, while 33.5 stays unchanged.
    auto end = std::to_chars(buf, buf + sizeof buf, percent).ptr;
    std::string text(buf, end);
    bool plain_integer = text.find_first_of(".e") == std::string::npos &&
                         text.find("inf") == std::string::npos &&
                         text.find("nan") == std::string::npos;
    if (plain_integer) text += ".0";
    return text;
}

std::string write_progress_json(const std::optional<DesktopUpdateProgress>& progress) {
    if (!progress) return "null";
    std::string out = "{\"status\":";
    shell::append_json_string(out, progress->status);
    out += ",\"percent\":" + format_percent(progress->percent);
    // An absent version leaves out the whole member instead of writing null.
    if (progress->version) {
        out += ",\"version\":";
        shell::append_json_string(out, *progress->version);
    }
    return out + "}";
}

std::string write_update_info_json(const std::optional<UpdateInfo>& info) {
    if (!info) return "null";
    std::string out = "{\"version\":";
    shell::append_json_string(out, info->version);
    return out + "}";
}

} // namespace korvel
