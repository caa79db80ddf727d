/*
 * Sets up the system tray and routes its events. setup_tray reads the window's language and stores
 * it in the shared UpdateState. It then posts the tray build to the main thread and queues a
 * refresh, so an update found earlier shows in the tray. The menu and icon handlers map item ids
 * and left clicks to installing the update, showing the window, or shutting down.
 */
#include "tray/tray_setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/locale.hpp"
#include "shell/main_window.hpp"
#include "sidecar/shutdown.hpp"
#include "tray/labels.hpp"
#include "tray/update_item.hpp"
#include "updates/install_update.hpp"
#include "updates/update_state.hpp"

namespace mekado::tray {

void setup_tray(fw::App app) {
  std::string lang = shell::default_locale;
  // Without a main window the default locale stays. The language is stored before the refresh
  // below, because refresh_update_item reads it from the state.
  if (auto window = app.window(shell::main_window_label)) lang = shell::splash_locale(*window);
  app.state<updates::UpdateState>().lang.set(lang);

  const auto& labels = labels_for(lang);
  // The labels are copied into strings, which build_tray takes, for a task that runs later on the
  // main thread; a failed build or post is only logged.
  auto posted = app.post([app, show = std::string(labels.show_label), quit = std::string(labels.quit_label)] {
    if (auto built = build_tray(app, show, quit); !built) {
      std::fprintf(stderr, "[tray] kurulamadi: %s\n", built.error().c_str());
    }
  });
  if (!posted) std::fprintf(stderr, "[tray] ana is parcacigina donulemedi: %s\n", posted.error().c_str());
  // Queued after the build, so an update found earlier lands in the finished tray.
  refresh_update_item(app);
}

fw::Status build_tray(fw::App app, const std::string& show_label, const std::string& quit_label) {
  auto show = app.menu_item({.id = "show", .text = show_label});
  if (!show) return fw::fail(show.error());
  auto quit = app.menu_item({.id = "quit", .text = quit_label});
  if (!quit) return fw::fail(quit.error());

  const auto& icon = app.context().default_icon;
  // The icon is passed only when the context's default icon has a width. The menu does not open on
  // a left click; that click goes to on_icon_event.
  auto tray = app.build_tray(fw::TrayOptions{
      .id = tray_id,
      .menu = fw::Menu{{*show, *quit}},
      .menu_on_left_click = false,
      .tooltip = std::string(initial_tooltip),
      .title = std::nullopt,
      .icon = icon.width > 0 ? std::optional(icon) : std::nullopt,
      .on_menu = on_menu_item,
      .on_icon = on_icon_event,
  });
  if (!tray) return fw::fail(tray.error());
  return {};
}

void on_menu_item(fw::App app, const std::string& item_id) {
  if (item_id == "update") {
    updates::install_update(app);
  } else if (item_id == "show") {
    shell::show_main_window(app);
  } else if (item_id == "quit") {
    // The sidecar is shut down first, before the app exits.
    sidecar::shutdown_sidecar(app);
    // If exit cannot be requested, cleanup runs here and _Exit ends the process at once, without
    // running static destructors.
    if (!app.exit(0)) {
      app.cleanup_before_exit();
      std::_Exit(0);
    }
  }
}

void on_icon_event(fw::Tray tray, const fw::TrayIconEvent& event) {
  // Only the release of a left click counts, so one press and release shows the window once.
  if (event.kind == fw::TrayIconEventKind::Click && event.button == fw::MouseButton::Left &&
      event.state == fw::MouseButtonState::Up) {
    shell::show_main_window(tray.app());
  }
}

}  // namespace mekado::tray
