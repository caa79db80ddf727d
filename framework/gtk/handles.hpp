#pragma once
// Owning pointers for the GLib, GTK and WebKit handles the backend keeps as members.
#include <memory>
#include <utility>

#include <glib-object.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace mekado::fw::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// Holds one reference. Adopt a floating or fresh object with `adopt`, take an extra one with `retain`.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> adopt(T* object) {
  if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
  return GObjectPtr<T>(object);
}

template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

// A main-loop source we attached and remove when the owner goes.
class Source {
 public:
  Source() = default;
  explicit Source(guint id) : id_(id) {}
  ~Source() { reset(); }
  Source(Source&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Source& operator=(Source&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  void reset() noexcept {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const noexcept {
    webkit_script_message_reply_unref(reply);
  }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

}  // namespace mekado::fw::gtk
