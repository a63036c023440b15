// Stands in for an installer: writes the command line it was started with, as UTF-16, to the
// file named by KORVEL_RECORDER_OUT.
#include <windows.h>

int wmain() {
    wchar_t out[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KORVEL_RECORDER_OUT", out, MAX_PATH)) return 2;
    const wchar_t* line = GetCommandLineW();
    HANDLE f = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(f, line, static_cast<DWORD>(lstrlenW(line) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(f);
    return 0;
}
