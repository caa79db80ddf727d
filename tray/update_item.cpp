/*
 * Puts a pending update into the tray. refresh_update_item reads the pending version and the
 * stored language from the shared UpdateState on any thread, then posts show_update_item to the
 * main thread. That task rebuilds the menu with an Update item first and sets the title arrow,
 * tooltip and window badge. It also keeps the update item in the state for the install flow and
 * asks for a one-time notification.
 */
#include "tray/update_item.hpp"

#include <cstdio>

#include "shell/main_window.hpp"
#include "tray/labels.hpp"
#include "tray/update_notification.hpp"
#include "updates/update_state.hpp"

namespace mekado::tray {
namespace {

void log_item_failure(const std::string& error) {
  std::fprintf(stderr, "[updater] tepsi girdisi eklenemedi: %s\n", error.c_str());
}

// Main thread.
void show_update_item(fw::App app, const std::string& lang, const std::string& version) {
  auto tray = app.tray(tray_id);
  // Without a tray there is nothing to change; setup_tray queues its own refresh after its build.
  if (!tray) return;
  const auto& labels = labels_for(lang);
  const std::string text = fill(labels.update_to, version);

  // The whole menu is rebuilt with fresh Show and Quit items; any failure is logged and leaves the
  // old menu in place.
  auto update = app.menu_item({.id = "update", .text = text});
  if (!update) return log_item_failure(update.error());
  auto show = app.menu_item({.id = "show", .text = std::string(labels.show_label)});
  if (!show) return log_item_failure(show.error());
  auto quit = app.menu_item({.id = "quit", .text = std::string(labels.quit_label)});
  if (!quit) return log_item_failure(quit.error());
  if (auto set = tray->set_menu(fw::Menu{{*update, *show, *quit}}); !set)
    return log_item_failure(set.error());

  (void)tray->set_title(update_title);
  (void)tray->set_tooltip(text);
  if (auto window = app.window(shell::main_window_label)) (void)window->set_badge_label(update_badge);
  // The stored item lets the install flow change its text to show download progress.
  app.state<updates::UpdateState>().tray_item.set(std::move(*update));

  // Until the tray's set-up has stored its language this item may be in the wrong one; the refresh that
  // the set-up queues follows, and the notification waits for it.
  if (!lang.empty()) notify_update_ready(app, lang, version);
}

}  // namespace

void refresh_update_item(fw::App app) {
  auto& updates = app.state<updates::UpdateState>();
  // Copies out only the version; with no pending update nothing is posted.
  auto version = updates.pending.with(
      [](const auto& pending) { return pending ? std::optional(pending->version) : std::nullopt; });
  if (!version) return;
  auto lang = updates.lang.get();
  auto posted = app.post([app, lang, version = *version] { show_update_item(app, lang, version); });
  if (!posted)
    std::fprintf(stderr, "[updater] tepsi icin ana is parcacigina donulemedi: %s\n", posted.error().c_str());
}

}  // namespace mekado::tray
