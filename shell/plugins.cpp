/*
 * Calls each plug-in's registration in turn on the same builder, and that call order is the order
 * the plug-ins are added in.
 */
#include "shell/plugins.hpp"

namespace mekado::shell {

void register_plugins(fw::Builder& builder, const fw::Context& context) {
  add_single_instance(builder, context);
  add_notifications(builder, context);
  add_deep_links(builder, context);
}

}  // namespace mekado::shell
