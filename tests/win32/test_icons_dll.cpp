// A module that only carries the test icons: its own resource table keeps their image numbers
// apart from the program's icon group.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
