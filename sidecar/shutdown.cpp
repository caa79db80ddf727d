#include "sidecar/shutdown.hpp"

#include "sidecar/sidecar_process.hpp"
#include "sidecar/stop_engine.hpp"

namespace mekado::sidecar {

void shutdown_sidecar(fw::App app, std::chrono::milliseconds grace) {
  // Taking the handle first tells the engine's supervisor, when the output closes, that this end was
  // asked for: it then neither reports nor restarts.
  auto child = app.state<SidecarProcess>().child.take();
  if (!child) return;
  (void)stop_engine(*child, grace);
}

}  // namespace mekado::sidecar
