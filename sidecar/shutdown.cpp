#include "sidecar/shutdown.hpp"

#include <thread>

#include "sidecar/sidecar_process.hpp"

namespace mekado::sidecar {

void shutdown_sidecar(fw::App app, std::chrono::milliseconds grace) {
  // Taking the handle first tells the engine's supervisor, when the output closes, that this end was
  // asked for: it then neither reports nor restarts.
  auto child = app.state<SidecarProcess>().take();
  if (!child) return;
  child->close_input();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    auto polled = child->try_wait();
    if (polled && *polled) return;
    if (!polled || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)child->kill();
  (void)child->wait();
}

}  // namespace mekado::sidecar
