#include "shell/commands.hpp"

namespace mekado::shell {

bool handle_command(fw::App app, const fw::CommandRequest& request, fw::Responder& responder) {
  // The splash page's commands arrive with the engine supervisor's failure record.
  (void)app, (void)request, (void)responder;
  return false;
}

}  // namespace mekado::shell
