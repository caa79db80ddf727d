#pragma once
// Tray icon, its menu and the launcher badge, as the shell sees them. Nothing here names a GTK or D-Bus
// type; the GTK backend puts the tray on the desktop's status-notifier protocol.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace mekado::fw {

class App;
class AppCore;
class Tray;

struct MenuItemOptions {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

// The backend's object behind a menu item. Used on the main thread only.
class BackendMenuItem {
 public:
  virtual ~BackendMenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_text(const std::string& text) = 0;
};

// A menu item object; copies share it. Its text can be changed from any thread: the change is applied
// on the main thread. An item whose menu has been replaced keeps its text to itself: relabelling it shows
// nothing, since it is no longer part of any tray.
class MenuItem {
 public:
  MenuItem(std::weak_ptr<AppCore> core, std::shared_ptr<BackendMenuItem> item)
      : core_(std::move(core)), item_(std::move(item)) {}

  const std::string& id() const { return item_->id(); }
  Status set_text(std::string text) const;
  const std::shared_ptr<BackendMenuItem>& backend_item() const { return item_; }

 private:
  std::weak_ptr<AppCore> core_;
  std::shared_ptr<BackendMenuItem> item_;
};

struct Menu {
  std::vector<MenuItem> items;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

// Both handlers run on the main thread.
using TrayMenuHandler = std::function<void(App, const std::string& item_id)>;
using TrayIconHandler = std::function<void(Tray, const TrayIconEvent&)>;

struct TrayOptions {
  std::string id;
  Menu menu;
  bool menu_on_left_click = true;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<Icon> icon;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
};

// A tray icon by identifier. Every operation may be called from any thread; away from the main thread the
// change is queued there and the answer only says whether it could be queued.
class Tray {
 public:
  Tray(std::shared_ptr<AppCore> core, std::string id) : core_(std::move(core)), id_(std::move(id)) {}

  const std::string& id() const { return id_; }
  App app() const;
  Status set_menu(Menu menu) const;
  // The text beside the icon; nullopt removes it.
  Status set_title(std::optional<std::string> title) const;
  Status set_tooltip(std::optional<std::string> tooltip) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string id_;
};

// What the backend receives to build a tray: the portable handlers already bound to the application.
struct BackendTrayOptions {
  std::string id;
  std::vector<std::shared_ptr<BackendMenuItem>> menu;
  bool menu_on_left_click = true;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<Icon> icon;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

}  // namespace mekado::fw
