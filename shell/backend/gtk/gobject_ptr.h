#pragma once
// Owning handles for GLib objects: one reference each, released in the destructor; signal
// connections that disconnect themselves.
#include <glib-object.h>
#include <string>
#include <utility>

namespace shell::gtk {

// Holds one reference to a GObject. adopt() takes a reference the caller already owns
// (a "transfer full" result); ref() adds one.
template <class T> class g_object_ptr {
  public:
    g_object_ptr() = default;
    static g_object_ptr adopt(T* p) { return g_object_ptr(p); }
    static g_object_ptr ref(T* p) {
        if (p) g_object_ref(p);
        return g_object_ptr(p);
    }
    g_object_ptr(const g_object_ptr& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    g_object_ptr(g_object_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    g_object_ptr& operator=(g_object_ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~g_object_ptr() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { g_object_ptr().swap(*this); }
    void swap(g_object_ptr& o) noexcept { std::swap(p_, o.p_); }

  private:
    explicit g_object_ptr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// Any GLib value with its own release function (boxed types, GError, g_free'd memory).
template <class T, auto Release> class g_handle {
  public:
    g_handle() = default;
    explicit g_handle(T* p) : p_(p) {}
    g_handle(const g_handle&) = delete;
    g_handle& operator=(const g_handle&) = delete;
    g_handle(g_handle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    g_handle& operator=(g_handle&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~g_handle() {
        if (p_) Release(p_);
    }
    T* get() const { return p_; }
    T** out() { return &p_; } // for GError** and similar out parameters (must be empty)
    T* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

using g_error = g_handle<GError, g_error_free>;
using g_string = g_handle<char, g_free>;
using g_bytes = g_handle<GBytes, g_bytes_unref>;

inline std::string error_text(const g_error& e, const char* fallback = "unknown error") {
    return e ? std::string(e.get()->message) : std::string(fallback);
}

// A signal handler connection, disconnected when dropped (unless the object is gone: the
// connection holds a weak pointer so a destroyed widget is never touched).
class signal_connection {
  public:
    signal_connection() = default;
    signal_connection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    signal_connection(const signal_connection&) = delete;
    signal_connection& operator=(const signal_connection&) = delete;
    signal_connection(signal_connection&& o) noexcept { move_from(o); }
    signal_connection& operator=(signal_connection&& o) noexcept {
        if (this != &o) {
            disconnect();
            move_from(o);
        }
        return *this;
    }
    ~signal_connection() { disconnect(); }
    void disconnect() {
        if (!instance_) return;
        g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
        if (id_ && g_signal_handler_is_connected(instance_, id_))
            g_signal_handler_disconnect(instance_, id_);
        instance_ = nullptr;
        id_ = 0;
    }

  private:
    void move_from(signal_connection& o) {
        instance_ = o.instance_;
        id_ = o.id_;
        if (instance_) {
            g_object_remove_weak_pointer(G_OBJECT(instance_), &o.instance_);
            g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
        }
        o.instance_ = nullptr;
        o.id_ = 0;
    }
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

// A source of the default main context (a timeout), removed when dropped or replaced.
class g_source_id {
  public:
    g_source_id() = default;
    explicit g_source_id(guint id) : id_(id) {}
    g_source_id(const g_source_id&) = delete;
    g_source_id& operator=(const g_source_id&) = delete;
    g_source_id(g_source_id&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    g_source_id& operator=(g_source_id&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    ~g_source_id() { reset(); }
    void reset() {
        if (id_) g_source_remove(id_);
        id_ = 0;
    }
    // From the source's own callback when it returns G_SOURCE_REMOVE: GLib removes it.
    void forget() { id_ = 0; }
    explicit operator bool() const { return id_ != 0; }

  private:
    guint id_ = 0;
};

// Connects a C callback with a typed user pointer; the connection ends with the returned value.
template <class F>
[[nodiscard]] signal_connection connect(gpointer instance, const char* signal, F* callback,
                                        gpointer data) {
    return {instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data)};
}

} // namespace shell::gtk
