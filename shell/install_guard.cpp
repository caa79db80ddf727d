#include "shell/install_guard.hpp"

namespace mekado::shell {

GuardOutcome guard_install_location(fw::App app) {
  (void)app;
  return GuardOutcome::Pass;
}

}  // namespace mekado::shell
