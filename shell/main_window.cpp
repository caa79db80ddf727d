/*
 * Looks the window up by its label through the application handle; an absent window ends the call
 * before any step runs.
 */
#include "shell/main_window.hpp"

namespace mekado::shell {

void show_main_window(fw::App app) {
  auto window = app.window(main_window_label);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace mekado::shell
