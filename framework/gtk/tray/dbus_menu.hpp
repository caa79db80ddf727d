#pragma once
// A tray menu exported over com.canonical.dbusmenu, and the menu items it is built from.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <libdbusmenu-glib/dbusmenu-glib.h>

#include "framework/gtk/handles.hpp"
#include "framework/tray.hpp"

namespace mekado::fw::gtk::tray {

// One menu entry. Owns its DbusmenuMenuitem; the root of a menu holds a reference of its own while the
// item is part of that menu.
class DbusMenuItem final : public BackendMenuItem {
 public:
  explicit DbusMenuItem(const MenuItemOptions& options);

  const std::string& id() const override { return id_; }
  Status set_text(const std::string& text) override;
  DbusmenuMenuitem* object() const { return item_.get(); }

 private:
  std::string id_;
  GObjectPtr<DbusmenuMenuitem> item_;
};

// The menu of one tray icon at `path` on the session bus. Main thread only.
class DbusMenu {
 public:
  using ActivateHandler = std::function<void(const std::string& item_id)>;

  DbusMenu(const std::string& path, ActivateHandler on_activate);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Replaces the whole menu. The items of the previous one are detached first, so an item may be taken
  // into the new menu again, and a detached item no longer reaches anything the host shows.
  Status set_items(const std::vector<std::shared_ptr<BackendMenuItem>>& items);

 private:
  struct Entry {
    std::shared_ptr<DbusMenuItem> item;
    gulong handler = 0;
  };

  void detach_all() noexcept;
  static void on_item_activated(DbusmenuMenuitem* object, guint timestamp, gpointer self) noexcept;

  ActivateHandler on_activate_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  std::vector<Entry> entries_;
};

}  // namespace mekado::fw::gtk::tray
