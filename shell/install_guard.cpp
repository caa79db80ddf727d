#include "shell/install_guard.hpp"

namespace mekado::shell {

GuardOutcome check_install_location(fw::App app) {
  (void)app;
  return GuardOutcome::Continue;
}

}  // namespace mekado::shell
