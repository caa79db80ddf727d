#pragma once
// Shared record: the running engine process, if any. Whoever takes the handle out owns the process.
#include <mutex>
#include <optional>

#include "sidecar/engine_process.hpp"

namespace mekado::sidecar {

struct SidecarProcess {
  std::mutex child_mutex;
  std::optional<EngineProcess> child;

  std::optional<EngineProcess> take() {
    std::lock_guard lock(child_mutex);
    std::optional<EngineProcess> taken;
    taken.swap(child);
    return taken;
  }
};

}  // namespace mekado::sidecar
