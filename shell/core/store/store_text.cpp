// The text of a settings file, and reading it back.
#include "store/store_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <shell/files.h>
#include <vector>

namespace shell::detail {
namespace {

void indent(std::string& out, std::size_t level) {
    out.append(2 * level, ' ');
}

void append_float(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null"; // JSON has no text for these
        return;
    }
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    // Keep a whole float a float when it is read back.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// A scalar or an empty container.
void append_leaf(std::string& out, const Json& v) {
    switch (v.type()) {
    case Json::value_t::object:
        out += "{}";
        break;
    case Json::value_t::array:
        out += "[]";
        break;
    case Json::value_t::string:
        append_json_string(out, v.get_ref<const std::string&>());
        break;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        append_float(out, v.get<double>());
        break;
    case Json::value_t::binary: // not produced by parsing; written as its bytes
        out += "[";
        for (std::size_t i = 0; i < v.get_binary().size(); ++i)
            out += (i ? "," : "") + std::to_string(v.get_binary()[i]);
        out += "]";
        break;
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        break;
    }
}

// Writes v whose own members sit at `level` + 1. Iterative, so a deeply nested value from a
// hostile file cannot exhaust the stack.
void append_value(std::string& out, const Json& v, std::size_t level) {
    struct Frame {
        Json::const_iterator it, end;
        bool object;
        bool first;
    };
    std::vector<Frame> stack;
    auto open = [&](const Json& x) {
        if ((x.is_object() || x.is_array()) && !x.empty()) {
            out += x.is_object() ? '{' : '[';
            stack.push_back({x.cbegin(), x.cend(), x.is_object(), true});
        } else {
            append_leaf(out, x);
        }
    };
    open(v);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const std::size_t depth = level + stack.size();
        if (f.it == f.end) {
            out += '\n';
            indent(out, depth - 1);
            out += f.object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        out += f.first ? "\n" : ",\n";
        f.first = false;
        indent(out, depth);
        if (f.object) {
            append_json_string(out, f.it.key());
            out += ": ";
        }
        const Json& member = *f.it;
        ++f.it;
        open(member); // may grow the stack: f is not used after this
    }
}

} // namespace

std::string store_file_text(const StoreEntries& entries) {
    if (entries.empty()) return "{}";
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : entries) {
        out += first ? "\n" : ",\n";
        first = false;
        indent(out, 1);
        append_json_string(out, key);
        out += ": ";
        append_value(out, value, 1);
    }
    out += "\n}";
    return out;
}

StoreEntries parse_store_text(std::string_view text) {
    // Values nested deeper than a page may send could only come from outside tampering, and
    // copying one would exhaust the stack: such a file counts as not JSON. The file's size is
    // bounded by its reader.
    static constexpr JsonLimits limits{.max_bytes = std::numeric_limits<std::size_t>::max(),
                                       .max_depth = 128};
    Json value;
    try {
        auto parsed = parse_json_bounded(text, limits);
        if (!parsed) return {};
        value = std::move(*parsed);
    } catch (const std::exception&) { // out of memory
        return {};
    }
    if (!value.is_object()) return {};
    StoreEntries entries;
    for (auto& [key, member] : value.items())
        entries.emplace(key, std::move(member));
    return entries;
}

StoreFileRead read_store_file(const std::filesystem::path& path) {
    auto bytes = read_regular_file(path, max_store_file_bytes);
    if (!bytes) {
        using Kind = ReadFileError::Kind;
        const Kind kind = bytes.error().kind;
        if (kind == Kind::missing) return {};
        return {{}, std::move(bytes.error().reason), kind == Kind::refused};
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return {parse_store_text(text), {}, false};
}

} // namespace shell::detail
