#pragma once
// RAII for GLib-allocated values.
#include <glib-object.h>

#include <memory>

namespace kiv {

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// Reference-counted values that are not GObjects, released with their own function:
// GRefPtr<WebKitUserScript, webkit_user_script_unref>.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* p) const { Release(p); }
};
template <typename T, auto Release>
using GRefPtr = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace kiv
