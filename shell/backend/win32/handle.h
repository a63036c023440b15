#pragma once
// Move-only owners of Win32 handles, each released by its own function.
#include <objbase.h>
#include <unknwn.h>
#include <utility>
#include <windows.h>

namespace shell::win32 {

template <class H, auto Release, H Null = H{}> class Owned {
  public:
    Owned() = default;
    explicit Owned(H h) : h_(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, Null)) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Null));
        return *this;
    }
    ~Owned() { reset(); }
    H get() const { return h_; }
    // Compares with Null alone: a Handle holding INVALID_HANDLE_VALUE counts as full, and its
    // destructor would pass that value to CloseHandle.
    explicit operator bool() const { return h_ != Null; }
    // Frees the held handle before storing h, so h must not be the one already held.
    void reset(H h = Null) {
        if (h_ != Null) Release(h_);
        h_ = h;
    }
    // Gives the handle up without freeing it; that duty passes to the caller.
    H release() { return std::exchange(h_, Null); }

  private:
    H h_ = Null;
};

inline void close_handle(HANDLE h) {
    CloseHandle(h);
}
inline void destroy_window(HWND h) {
    DestroyWindow(h);
}
inline void destroy_icon(HICON h) {
    DestroyIcon(h);
}
inline void delete_object(HGDIOBJ h) {
    DeleteObject(h);
}
inline void delete_dc(HDC h) {
    DeleteDC(h);
}
inline void destroy_menu(HMENU h) {
    DestroyMenu(h);
}
inline void close_key(HKEY h) {
    RegCloseKey(h);
}

inline void release_com(IUnknown* p) {
    p->Release();
}

using Handle = Owned<HANDLE, close_handle>;
using WindowHandle = Owned<HWND, destroy_window>;
using IconHandle = Owned<HICON, destroy_icon>;
using BitmapHandle = Owned<HGDIOBJ, delete_object>;
using DcHandle = Owned<HDC, delete_dc>;
using MenuHandle = Owned<HMENU, destroy_menu>;
using KeyHandle = Owned<HKEY, close_key>;
// A COM interface pointer that the owner releases.
template <class T> using Com = Owned<T*, release_com>;

// COM for the calling thread while it lives. A thread that already has it (in either apartment
// model) keeps what it has.
struct ComScope {
    bool owned = false;
    explicit ComScope(DWORD model = COINIT_MULTITHREADED) {
        HRESULT hr = CoInitializeEx(nullptr, model);
        owned = hr == S_OK || hr == S_FALSE;
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (owned) CoUninitialize();
    }
};

} // namespace shell::win32
