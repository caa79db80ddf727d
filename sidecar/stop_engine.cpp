/*
 * Asks the engine to end by closing its input, polls for its exit until a deadline, and falls back
 * to a kill followed by a blocking reap.
 */
#include "sidecar/stop_engine.hpp"

#include <algorithm>

namespace mekado::sidecar {

fw::Result<ExitStatus> stop_engine(EngineProcess& engine, std::chrono::milliseconds grace) {
  using namespace std::chrono;
  engine.close_input();
  const auto deadline = steady_clock::now() + grace;
  for (;;) {
    auto polled = engine.try_wait();
    if (polled && *polled) return **polled;
    const auto now = steady_clock::now();
    // A poll error ends the waiting at once.
    if (!polled || now >= deadline) break;
    engine.wait_for_end(std::min(milliseconds(50), ceil<milliseconds>(deadline - now)));
  }
  (void)engine.kill();
  return engine.wait();
}

}  // namespace mekado::sidecar
