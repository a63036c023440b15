/*
 * Packs a working folder and arguments into one string and splits such a string back into its
 * parts. Both directions pass the text through utf8_lossy.
 */
#include "single_instance.h"

#include <filesystem>
#include <shell/text.h>

namespace shell::detail {

std::string encode_second_instance_payload(std::string_view cwd,
                                           const std::vector<std::string>& args) {
    std::string out = utf8_lossy(cwd);
    for (const auto& a : args) {
        // The separator goes before each argument, so an empty last one survives: "/a" with "x"
        // and "" gives "/a", NUL, "x", NUL.
        out += '\0';
        out += utf8_lossy(a);
    }
    return out;
}

SecondInstanceMessage decode_second_instance_payload(std::string_view payload, std::uint32_t code) {
    char sep = '\0';
    if (code == kPayloadPipe) {
        // Without a NUL, find gives npos and the whole payload is kept.
        payload = payload.substr(0, payload.find('\0'));
        sep = '|';
    }
    std::string text = utf8_lossy(payload);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        auto pos = text.find(sep, start);
        // At the last piece pos is npos and substr stops at the end; even an empty payload yields
        // one piece, so front() below is valid.
        pieces.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    SecondInstanceMessage m;
    m.cwd = std::move(pieces.front());
    m.args.assign(std::make_move_iterator(pieces.begin() + 1),
                  std::make_move_iterator(pieces.end()));
    return m;
}

std::string current_dir_text() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : utf8_lossy(p.string());
}

} // namespace shell::detail
