/*
 * Declares one tray icon on the status-notifier protocol and the three fixed names it uses on the
 * bus. Instances come only from create, which validates the icon and exports the object before
 * handing the item back. The setters change what hosts read and emit the matching signals.
 */
#pragma once
// One tray icon on the desktop's status-notifier protocol: an org.kde.StatusNotifierItem object on the
// session bus under a name of its own, its menu over com.canonical.dbusmenu, and its registration with
// the org.kde.StatusNotifierWatcher, renewed whenever a watcher appears. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "framework/gtk/handles.hpp"
#include "framework/gtk/tray/dbus_menu.hpp"
#include "framework/tray.hpp"

namespace mekado::fw::gtk::tray {

// Path of the exported object and of every signal that emit sends.
inline constexpr const char* item_path = "/StatusNotifierItem";
// Where the DbusMenu is served, and where the Menu property points hosts.
inline constexpr const char* menu_path = "/MenuBar";
// Used both as the name that is watched and as the interface of the registration call.
inline constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

class StatusNotifierItem {
 public:
  // `title` is the application's product name; `serial` numbers the icons of this process.
  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, BackendTrayOptions options,
                                                            std::string title, int serial);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& bus_name() const { return bus_name_; }
  Status set_menu(const std::vector<std::shared_ptr<BackendMenuItem>>& items);
  void set_label(const std::optional<std::string>& label);
  void set_tooltip(const std::optional<std::string>& tooltip);

 private:
  // Private: callers go through create, which validates the icon first and exports the object
  // afterwards.
  StatusNotifierItem(GDBusConnection* bus, BackendTrayOptions options, std::string title, int serial);

  Status export_object();
  void register_with(const char* watcher) noexcept;
  GVariant* property(const char* name) const;
  GVariant* tooltip_value() const;
  GVariant* pixmap_value() const;
  void emit(const char* signal, GVariant* parameters) const noexcept;
  void icon_event(MouseButton button) const noexcept;

  static void on_method_call(GDBusConnection* connection, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self) noexcept;
  static GVariant* on_get_property(GDBusConnection* connection, const char* sender, const char* path,
                                   const char* interface, const char* name, GError** error,
                                   gpointer self) noexcept;
  static void on_watcher_appeared(GDBusConnection* connection, const char* name, const char* owner,
                                  gpointer self) noexcept;

  struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const noexcept { g_dbus_node_info_unref(info); }
  };

  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  std::string bus_name_;
  std::string id_;
  std::string title_;
  std::optional<std::string> label_;
  std::optional<std::string> tooltip_;
  int icon_width_ = 0;
  int icon_height_ = 0;
  // Empty when there is no icon, which makes IconPixmap an empty array.
  std::vector<unsigned char> icon_argb_;
  std::function<void(const TrayIconEvent&)> on_icon_;
  std::unique_ptr<DbusMenu> menu_;
  // Cancellable for registration calls; only the destructor cancels it.
  GObjectPtr<GCancellable> pending_;
  // Zero means not obtained; the destructor releases only non-zero ids.
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
};

}  // namespace mekado::fw::gtk::tray
