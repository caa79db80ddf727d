/*
 * Implements the tray, menu item and badge operations by handing each change to the backend on the
 * main thread. on_main runs a change at once when the caller is already there and posts it
 * otherwise, so off the main thread the Status only reports whether posting worked and the
 * change's own error is lost. Trays and windows hold the application strongly; menu items and the
 * installed tray handlers hold it weakly.
 */
#include "framework/tray.hpp"

#include "framework/app.hpp"
#include "framework/app_core.hpp"

namespace mekado::fw {

namespace {

// Runs a tray or badge change on the main thread: at once there, queued from anywhere else.
Status on_main(const std::shared_ptr<AppCore>& core, std::function<Status()> change) {
  // On the main thread the change's own Status is returned.
  if (core->backend().on_main_thread()) return change();
  // Elsewhere the change's result is discarded; a failed post is the only error the caller sees.
  return core->backend().post([change = std::move(change)] { (void)change(); });
}

// Menus reach the backend as the items' shared backend objects, so a later MenuItem::set_text acts
// on the same object the tray was given.
std::vector<std::shared_ptr<BackendMenuItem>> backend_items(const Menu& menu) {
  std::vector<std::shared_ptr<BackendMenuItem>> items;
  items.reserve(menu.items.size());
  for (const auto& item : menu.items) items.push_back(item.backend_item());
  return items;
}

}  // namespace

Status MenuItem::set_text(std::string text) const {
  auto core = core_.lock();
  // The item holds the application weakly, so a change made after the application is gone fails
  // here instead of being posted.
  if (!core) return fail("the application is gone");
  return on_main(core, [item = item_, text = std::move(text)] { return item->set_text(text); });
}

App Tray::app() const { return App(core_); }

Status Tray::set_menu(Menu menu) const {
  // The items are collected on the calling thread; mutable lets them be moved into tray_set_menu.
  return on_main(core_, [core = core_, id = id_, items = backend_items(menu)]() mutable {
    return core->backend().tray_set_menu(id, std::move(items));
  });
}

Status Tray::set_title(std::optional<std::string> title) const {
  return on_main(core_, [core = core_, id = id_, title = std::move(title)] {
    return core->backend().tray_set_title(id, title);
  });
}

Status Tray::set_tooltip(std::optional<std::string> tooltip) const {
  return on_main(core_, [core = core_, id = id_, tooltip = std::move(tooltip)] {
    return core->backend().tray_set_tooltip(id, tooltip);
  });
}

Status Window::set_badge_label(std::optional<std::string> label) const {
  return on_main(core_, [core = core_, window = label_, label = std::move(label)]() -> Status {
    // Checked inside the change: on the main thread an unknown window is returned as an error,
    // elsewhere that error is dropped after queueing.
    if (!core->backend().has_window(window)) return fail("window " + window + " not found");
    return core->backend().window_set_badge(window, label);
  });
}

Result<MenuItem> App::menu_item(MenuItemOptions options) const {
  // Called directly on the backend, not through on_main.
  auto item = core_->backend().menu_item_new(options);
  if (!item) return fail(item.error());
  return MenuItem(core_, std::move(*item));
}

Result<Tray> App::build_tray(TrayOptions options) const {
  if (options.id.empty()) return fail("a tray needs an identifier");
  // Checked before anything is built, so a duplicate id leaves the existing tray untouched.
  if (core_->backend().has_tray(options.id))
    return fail("a tray with the identifier " + options.id + " exists");
  // The handlers hold the application weakly: the backend's tray lives inside the application.
  std::weak_ptr<AppCore> weak = core_;
  BackendTrayOptions built{
      .id = options.id,
      .menu = backend_items(options.menu),
      .menu_on_left_click = options.menu_on_left_click,
      .tooltip = std::move(options.tooltip),
      .title = std::move(options.title),
      .icon = options.icon,
      .on_menu = {},
      .on_icon = {},
  };
  if (options.on_menu) {
    // Each call rebuilds an App from the weak pointer and does nothing once the application is
    // gone.
    built.on_menu = [weak, handler = std::move(options.on_menu)](const std::string& item_id) {
      if (auto core = weak.lock()) handler(App(core), item_id);
    };
  }
  if (options.on_icon) {
    built.on_icon = [weak, id = options.id,
                     handler = std::move(options.on_icon)](const TrayIconEvent& event) {
      if (auto core = weak.lock()) handler(Tray(core, id), event);
    };
  }
  if (auto ok = core_->backend().tray_build(std::move(built)); !ok) return fail(ok.error());
  return Tray(core_, std::move(options.id));
}

std::optional<Tray> App::tray(std::string_view id) const {
  std::string name(id);
  // Hands out a handle only for a tray the backend knows.
  if (!core_->backend().has_tray(name)) return std::nullopt;
  return Tray(core_, std::move(name));
}

}  // namespace mekado::fw
