#include "installer_launch.h"

#include "handle.h"
#include "updater_plugin/installer_zip.h"
#include "wide.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <shellapi.h>

namespace shell::updater {

std::wstring random_name_part() {
    static const wchar_t digits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source; // rand_s on Windows
    std::wstring out;
    for (int i = 0; i < 10; ++i)
        out += digits[source() % 36];
    return out;
}

namespace {

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
    // CREATE_NEW fails if the name already exists, so no existing file is overwritten. The share
    // mode of 0 keeps others from opening the file until the handle closes on return, before the
    // installer is started.
    win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // INVALID_HANDLE_VALUE is not the owner's empty value, so it is given up here to keep the
        // destructor from closing it. The error code is read first, before another call can change
        // it.
        file.release();
        return std::unexpected(win32::os_error(code));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in 32 bits: 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr))
            return std::unexpected(win32::os_error(GetLastError()));
        done += written;
    }
    if (!FlushFileBuffers(file.get())) return std::unexpected(win32::os_error(GetLastError()));
    return {};
}

std::expected<std::filesystem::path, std::string> new_folder(const std::filesystem::path& temp_root,
                                                             std::string_view package_name,
                                                             std::string_view version) {
    std::wstring prefix = win32::widen(updater_folder_prefix(package_name, version));
    for (int attempt = 0;; ++attempt) {
        auto folder = temp_root / (prefix + random_name_part());
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS || attempt == 8)
            return std::unexpected(win32::os_error(code));
    }
}

std::optional<std::string> systemroot() {
    if (const wchar_t* v = _wgetenv(L"SYSTEMROOT")) return win32::narrow(v);
    return std::nullopt;
}

} // namespace

std::expected<PreparedWindowsInstaller, std::string>
prepare_windows_installer(const std::filesystem::path& temp_root,
                          std::span<const std::uint8_t> package, std::string_view package_name,
                          std::string_view version) {
    auto kind = package_kind(package);
    if (!kind) return std::unexpected(kind.error());
    auto folder = new_folder(temp_root, package_name, version);
    if (!folder) return std::unexpected(folder.error());
    PreparedWindowsInstaller out;
    out.folder = *folder;
    if (*kind != PackageKind::zip) {
        out.kind = *kind == PackageKind::msi ? InstallerKind::msi : InstallerKind::nsis;
        out.file = *folder / win32::widen(installer_file_name(package_name, version, out.kind));
        if (auto written = write_new_file(out.file, package); !written)
            return std::unexpected(written.error());
        return out;
    }
    // Every entry, so that an installer finds the files it brings beside it.
    auto path_of = [&](const std::string& name) {
        std::wstring wide = win32::widen(name);
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        return *folder / wide;
    };
    ZipSink sink;
    sink.make_folder = [&](const std::string& name) -> std::expected<void, std::string> {
        if (!CreateDirectoryW(path_of(name).c_str(), nullptr))
            return std::unexpected(win32::os_error(GetLastError()));
        return {};
    };
    sink.write_file = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
        return write_new_file(path_of(name), bytes);
    };
    sink.remove = [&](const std::string& name) {
        const auto path = path_of(name);
        if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    };
    auto unpacked = unpack_zip(package, sink);
    if (!unpacked) {
        // unpack_zip has taken back what it wrote: a useless archive leaves nothing behind.
        RemoveDirectoryW(folder->c_str());
        return std::unexpected(unpacked.error());
    }
    out.kind = unpacked->kind;
    out.file = path_of(unpacked->installer);
    return out;
}

std::expected<void, std::string> launch_windows_installer(const InstallerLaunch& launch) {
    wchar_t temp[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, temp);
    if (n == 0 || n > MAX_PATH + 1) return std::unexpected(win32::os_error(GetLastError()));
    auto prepared = prepare_windows_installer(std::filesystem::path(std::wstring(temp, n)),
                                              launch.package, launch.package_name, launch.version);
    if (!prepared) return std::unexpected(prepared.error());

    // Runs once the installer file is complete but before it starts, so it is skipped when
    // preparing fails, yet has already run if the start itself fails.
    if (launch.before_start) launch.before_start();

    std::wstring file;
    std::string arguments;
    // An MSI package is data for another program, so the command names that program and carries
    // the file's path in its arguments. An NSIS installer is itself the program to run.
    if (prepared->kind == InstallerKind::msi) {
        auto command = msi_command(launch.mode, win32::narrow(prepared->file.native()),
                                   launch.client_args, systemroot());
        file = win32::widen(command.program);
        arguments = join_arguments(command.arguments);
    } else {
        file = prepared->file.native();
        arguments = join_arguments(nsis_arguments(launch.mode, launch.client_args));
    }
    std::wstring wide_arguments = win32::widen(arguments);
    auto result = reinterpret_cast<std::intptr_t>(ShellExecuteW(
        nullptr, L"open", file.c_str(), wide_arguments.c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; smaller ones are error codes, turned into
    // text below.
    if (result > 32) {
        // ExitProcess does not come back, so the return below is reached only when the caller
        // supplied its own exit_process and that returns.
        if (launch.exit_process)
            launch.exit_process();
        else
            ExitProcess(0);
        return {};
    }
    return std::unexpected(shell_execute_error_text(
        result, [](int code) { return win32::system_message(static_cast<unsigned long>(code)); }));
}

} // namespace shell::updater
