/*
 * Assembles the framework builder: the plug-ins, the command handler, three managed shared
 * records, the set-up hook and the window-event hook. The updater flag is worked out once from the
 * context's plug-in settings, and the set-up lambda keeps it until the framework calls the hook
 * with the built application.
 */
#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/commands.hpp"
#include "shell/install_guard.hpp"
#include "shell/plugins.hpp"
#include "shell/updater_flag.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/launch.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/shutdown.hpp"
#include "sidecar/sidecar_process.hpp"
#include "tray/tray_setup.hpp"
#include "updates/update_check.hpp"
#include "updates/update_state.hpp"

namespace mekado::shell {

fw::Builder configure(const fw::Context& context) {
  const bool updater = updater_enabled(context.plugin_settings);

  fw::Builder builder;
  register_plugins(builder, context);

  builder.commands(handle_command);

  builder.manage<sidecar::SidecarProcess>();
  builder.manage<sidecar::Recovery>();
  builder.manage<updates::UpdateState>();

  // Only the bool is captured, not the context, because main moves the context into the
  // application after configure returns.
  builder.setup([updater](fw::App app) { setup(app, updater); });
  builder.on_window_event(on_window_event);
  return builder;
}

void setup(fw::App app, bool updater_enabled) {
  // The order is fixed: install-location guard (a stop ends set-up here), deep-link wiring, the tray
  // set-up task, the update checker thread when `updater_enabled`, then the engine launch.
  if (check_install_location(app) == GuardOutcome::Stop) return;
  wire_deep_links(app);
  // spawn reports false once the runtime has stopped; tray set-up is then skipped and only logged,
  // and the rest of set-up still runs.
  if (!app.runtime().spawn([app] { tray::setup_tray(app); })) {
    std::fprintf(stderr, "[tray] kurulamadi: the runtime has stopped\n");
  }
  if (updater_enabled) updates::start_update_checker(app);
  if (auto started = sidecar::start_sidecar(app); !started) sidecar::show_failure(app, started.error());
}

void on_window_event(fw::Window window, fw::WindowEvent event) {
  if (event != fw::WindowEvent::Destroyed) return;
  auto app = window.app();
  sidecar::shutdown_sidecar(app);
  // When exit is refused, cleanup runs and _Exit ends the process at once, skipping static
  // destructors and atexit handlers.
  if (!app.exit(0)) {
    app.cleanup_before_exit();
    std::_Exit(0);
  }
}

}  // namespace mekado::shell
