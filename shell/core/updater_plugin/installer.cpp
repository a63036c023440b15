#include "updater_plugin/installer.h"

#include <algorithm>
#include <array>

namespace shell::updater {
namespace {

bool starts_with_bytes(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

bool contains_any(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

std::string replace_all(std::string_view s, char from, std::string_view to) {
    std::string out;
    for (char c : s) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

} // namespace

std::expected<PackageKind, std::string> package_kind(std::span<const std::uint8_t> package) {
    using B = std::uint8_t;
    static constexpr std::array<std::array<B, 4>, 3> zip_signatures{
        {{0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B, 0x05, 0x06}, {0x50, 0x4B, 0x07, 0x08}}};
    static constexpr std::array<B, 8> spanned_zip{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04};
    static constexpr std::array<B, 2> executable{0x4D, 0x5A};
    static constexpr std::array<B, 8> msi{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

    if (package.size() >= 2) {
        for (const auto& sig : zip_signatures)
            if (starts_with_bytes(package, sig)) return PackageKind::zip;
        if (starts_with_bytes(package, spanned_zip)) return PackageKind::zip;
        if (starts_with_bytes(package, executable)) return PackageKind::nsis;
        if (starts_with_bytes(package, msi)) return PackageKind::msi;
    }
    return std::unexpected("invalid updater binary format");
}

std::string updater_folder_prefix(std::string_view package_name, std::string_view version) {
    return std::string(package_name) + "-" + std::string(version) + "-updater-";
}

std::string installer_file_name(std::string_view package_name, std::string_view version,
                                InstallerKind kind) {
    return std::string(package_name) + "-" + std::string(version) + "-installer" +
           (kind == InstallerKind::msi ? ".msi" : ".exe");
}

std::string escape_nsis_argument(std::string_view argument) {
    const bool enclose = argument.empty() || contains_any(argument, " \t/");
    std::string out = enclose ? "\"" : "";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // The backslashes before a quote escape themselves, and one more escapes the quote.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    if (enclose) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::vector<std::string> nsis_arguments(InstallMode mode,
                                        std::span<const std::string> client_args) {
    std::vector<std::string> args;
    if (mode == InstallMode::passive) args.emplace_back("/P");
    if (mode == InstallMode::quiet) args.emplace_back("/S");
    args.emplace_back("/UPDATE");
    if (mode != InstallMode::basic_ui) args.emplace_back("/R");
    args.emplace_back("/ARGS");
    for (std::size_t i = 1; i < client_args.size(); ++i)
        args.push_back(escape_nsis_argument(client_args[i]));
    return args;
}

std::string escape_msi_launch_argument(std::string_view argument) {
    if (argument.empty()) return "\"\"\"\"";
    if (!contains_any(argument, " \"")) return std::string(argument);
    const std::string escaped = replace_all(argument, '"', "\"\"\"\"");
    const auto eq = escaped.find('=');
    if (escaped.starts_with('-') && eq != std::string::npos)
        return escaped.substr(0, eq + 1) + "\"\"" + escaped.substr(eq + 1) + "\"\"";
    return "\"\"" + escaped + "\"\"";
}

InstallerCommand msi_command(InstallMode mode, std::string_view package_path,
                             std::span<const std::string> client_args,
                             const std::optional<std::string>& systemroot) {
    InstallerCommand cmd;
    cmd.program = systemroot ? *systemroot + "\\System32\\msiexec.exe" : "msiexec.exe";
    const char* mode_arg = mode == InstallMode::passive ? "/passive"
                           : mode == InstallMode::quiet ? "/quiet"
                                                        : "/qb+";
    std::vector<std::string> launch_args;
    for (std::size_t i = 1; i < client_args.size(); ++i)
        launch_args.push_back(escape_msi_launch_argument(client_args[i]));
    cmd.arguments = {"/i",
                     "\"" + std::string(package_path) + "\"",
                     mode_arg,
                     "/promptrestart",
                     "AUTOLAUNCHAPP=True",
                     "LAUNCHAPPARGS=\"" + join_arguments(launch_args) + "\""};
    return cmd;
}

std::string join_arguments(std::span<const std::string> arguments) {
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += ' ';
        out += arguments[i];
    }
    return out;
}

std::string shell_execute_error_text(std::int64_t result,
                                     const std::function<std::string(int)>& os_message) {
    switch (result) {
    case 0:
        return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11: {
        const int code = static_cast<int>(result);
        return os_message(code) + " (os error " + std::to_string(code) + ")";
    }
    case 26:
        return "a sharing violation occurred";
    case 27:
    case 31:
        return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
        return "the DDE transaction failed";
    case 32:
        return "the specified DLL was not found";
    default:
        return "ShellExecuteW failed with code " + std::to_string(result);
    }
}

} // namespace shell::updater
