#include "framework/plugins/notification/notification_plugin.hpp"
#include "shell/plugins.hpp"

namespace mekado::shell {

// The shell's own code shows no notifications; the plug-in is there for the engine's pages, and the
// permission table decides what they may ask of it.
void add_notifications(fw::Builder& builder, const fw::Context& context) {
  (void)context;
  builder.plugin(fw::notification::make_plugin());
}

}  // namespace mekado::shell
