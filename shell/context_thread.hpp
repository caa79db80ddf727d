#pragma once
#include <functional>

#include "framework/context.hpp"

namespace mekado::shell {

enum class ContextError { NoThread, BuildFailed };

struct ContextOutcome {
  fw::Result<fw::Context> context;
  ContextError error = ContextError::BuildFailed;  // meaningful only without a context
};

// Builds the application context on a thread of its own with an 8 MiB stack (the generated code keeps
// large constant tables on the stack while it builds) and waits for that thread.
ContextOutcome build_context_on_thread(const std::function<fw::Result<fw::Context>()>& build);

}  // namespace mekado::shell
