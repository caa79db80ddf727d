/*
 * Builds a tray menu out of DbusMenuItem objects and serves it through a DbusmenuServer. set_items
 * checks and deduplicates the new items, detaches the previous ones from the current root, and
 * builds a fresh root with a signal handler on each child before handing it to the server.
 * Activations arrive through on_item_activated, which finds the item among the entries and passes
 * its identifier to the handler given at construction.
 */
#include "framework/gtk/tray/dbus_menu.hpp"

#include <algorithm>

namespace mekado::fw::gtk::tray {

// Every item starts visible; only its label and enabled flag come from the options.
DbusMenuItem::DbusMenuItem(const MenuItemOptions& options)
    : id_(options.id), item_(adopt(dbusmenu_menuitem_new())) {
  dbusmenu_menuitem_property_set(item_.get(), DBUSMENU_MENUITEM_PROP_LABEL, options.text.c_str());
  dbusmenu_menuitem_property_set_bool(item_.get(), DBUSMENU_MENUITEM_PROP_ENABLED, options.enabled);
  dbusmenu_menuitem_property_set_bool(item_.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
}

Status DbusMenuItem::set_text(const std::string& text) {
  dbusmenu_menuitem_property_set(item_.get(), DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  return {};
}

// The server gets an empty root at once, so it has a menu to serve before the first set_items.
DbusMenu::DbusMenu(const std::string& path, ActivateHandler on_activate)
    : on_activate_(std::move(on_activate)),
      server_(adopt(dbusmenu_server_new(path.c_str()))),
      root_(adopt(dbusmenu_menuitem_new())) {
  dbusmenu_server_set_root(server_.get(), root_.get());
}

DbusMenu::~DbusMenu() { detach_all(); }

Status DbusMenu::set_items(const std::vector<std::shared_ptr<BackendMenuItem>>& items) {
  std::vector<std::shared_ptr<DbusMenuItem>> taken;
  for (const auto& item : items) {
    auto ours = std::dynamic_pointer_cast<DbusMenuItem>(item);
    // Every item is checked before anything changes, so a failure leaves the current menu as it
    // was; a null item fails too and is reported as (none).
    if (!ours)
      return fail("menu item " + (item ? item->id() : std::string("(none)")) + " is not a tray item");
    // The same object twice would be a child of the root twice.
    if (std::ranges::find(taken, ours) == taken.end()) taken.push_back(std::move(ours));
  }

  // Must run while root_ is still the old root, since the entries are children of it.
  detach_all();
  // A fresh root, so the host sees one layout change for the whole menu rather than one per item.
  root_ = adopt(dbusmenu_menuitem_new());
  for (auto& item : taken) {
    dbusmenu_menuitem_child_append(root_.get(), item->object());
    gulong handler = g_signal_connect(item->object(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                      G_CALLBACK(&DbusMenu::on_item_activated), this);
    entries_.push_back(Entry{.item = std::move(item), .handler = handler});
  }
  dbusmenu_server_set_root(server_.get(), root_.get());
  return {};
}

// Disconnects each signal handler before its child is removed, so a detached item can no longer
// call into this menu; the destructor relies on this as well.
void DbusMenu::detach_all() noexcept {
  for (const auto& entry : entries_) {
    g_signal_handler_disconnect(entry.item->object(), entry.handler);
    dbusmenu_menuitem_child_delete(root_.get(), entry.item->object());
  }
  entries_.clear();
}

void DbusMenu::on_item_activated(DbusmenuMenuitem* object, guint, gpointer self) noexcept {
  auto* menu = static_cast<DbusMenu*>(self);
  auto found = std::ranges::find_if(menu->entries_,
                                    [object](const Entry& entry) { return entry.item->object() == object; });
  if (found == menu->entries_.end() || !menu->on_activate_) return;
  // The handler may replace this menu, which ends the entry: keep the identifier apart.
  std::string id = found->item->id();
  menu->on_activate_(id);
}

}  // namespace mekado::fw::gtk::tray
