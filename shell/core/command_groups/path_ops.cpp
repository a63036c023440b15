#include "command_groups/path_ops.h"

namespace shell::detail {
namespace {

// The parts of path with "." and empty parts dropped and ".." applied; leading ".." kept only
// for relative paths.
std::string collapse(std::string_view path, bool above_root) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        auto part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (above_root)
                out.push_back(part);
            continue;
        }
        out.push_back(part);
    }
    std::string joined;
    for (auto part : out) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

} // namespace

std::string path_normalize(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = path.front() == '/';
    bool trailing = path.back() == '/';
    auto body = collapse(path, !absolute);
    if (body.empty()) {
        if (absolute) return "/";
        return trailing ? "./" : ".";
    }
    if (trailing) body += '/';
    return absolute ? "/" + body : body;
}

std::string path_join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined.empty() ? "." : path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string>& parts, std::string_view cwd) {
    std::string resolved;
    bool absolute = false;
    for (auto i = parts.size(); i-- > 0 && !absolute;) {
        if (parts[i].empty()) continue;
        resolved = parts[i] + "/" + resolved;
        absolute = parts[i].front() == '/';
    }
    if (!absolute) {
        resolved = std::string(cwd) + "/" + resolved;
        absolute = !cwd.empty() && cwd.front() == '/';
    }
    auto body = collapse(resolved, !absolute);
    if (absolute) return "/" + body;
    return body.empty() ? "." : body;
}

std::expected<std::string, std::string> path_dirname(std::string_view path) {
    if (path.empty())
        return std::unexpected(std::string("Couldn't determine the parent directory"));
    bool root = path.front() == '/';
    std::size_t end = 0;
    bool found = false;
    bool in_slashes = true; // still in the trailing run of "/"
    for (auto i = path.size() - 1; i >= 1; --i) {
        if (path[i] == '/') {
            if (!in_slashes) {
                end = i;
                found = true;
                break;
            }
        } else {
            in_slashes = false;
        }
    }
    if (!found) return std::string(root ? "/" : ".");
    if (root && end == 1) return std::string("//");
    return std::string(path.substr(0, end));
}

std::string path_extname(std::string_view path) {
    std::ptrdiff_t dot = -1, part_start = 0, end = -1;
    bool in_slashes = true;
    // 0: nothing before the dot yet, 1: only dots, -1: a name before the dot.
    int before_dot = 0;
    for (auto i = static_cast<std::ptrdiff_t>(path.size()) - 1; i >= 0; --i) {
        char c = path[i];
        if (c == '/') {
            if (!in_slashes) {
                part_start = i + 1;
                break;
            }
            continue;
        }
        if (end == -1) {
            in_slashes = false;
            end = i + 1;
        }
        if (c == '.') {
            if (dot == -1)
                dot = i;
            else if (before_dot != 1)
                before_dot = 1;
        } else if (dot != -1) {
            before_dot = -1;
        }
    }
    if (dot == -1 || end == -1 || before_dot == 0 ||
        (before_dot == 1 && dot == end - 1 && dot == part_start + 1))
        return "";
    return std::string(path.substr(dot, end - dot));
}

std::string path_basename(std::string_view path, std::optional<std::string_view> ext) {
    std::ptrdiff_t start = 0, end = -1;
    bool in_slashes = true;
    auto n = static_cast<std::ptrdiff_t>(path.size());
    if (ext && !ext->empty() && ext->size() <= path.size()) {
        if (*ext == path) return "";
        auto ext_at = static_cast<std::ptrdiff_t>(ext->size()) - 1;
        std::ptrdiff_t name_end = -1;
        for (auto i = n - 1; i >= 0; --i) {
            char c = path[i];
            if (c == '/') {
                if (!in_slashes) {
                    start = i + 1;
                    break;
                }
                continue;
            }
            if (name_end == -1) {
                in_slashes = false;
                name_end = i + 1;
            }
            if (ext_at >= 0) {
                if (c == (*ext)[ext_at]) {
                    if (--ext_at == -1) end = i; // the whole suffix matched here
                } else {
                    ext_at = -1;
                    end = name_end;
                }
            }
        }
        if (start == end)
            end = name_end;
        else if (end == -1)
            end = n;
        return std::string(path.substr(start, end - start));
    }
    for (auto i = n - 1; i >= 0; --i) {
        if (path[i] == '/') {
            if (!in_slashes) {
                start = i + 1;
                break;
            }
        } else if (end == -1) {
            in_slashes = false;
            end = i + 1;
        }
    }
    if (end == -1) return "";
    return std::string(path.substr(start, end - start));
}

bool path_is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

} // namespace shell::detail
