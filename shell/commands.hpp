#pragma once
#include "framework/app.hpp"

namespace mekado::shell {

// The shell's own page commands. Takes the requests it knows and leaves the rest to the framework's
// not-found answer.
bool handle_command(fw::App app, const fw::CommandRequest& request, fw::Responder& responder);

}  // namespace mekado::shell
