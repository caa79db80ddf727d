#include "shell/plugins.hpp"

namespace mekado::shell {

void add_notifications(fw::Builder& builder, const fw::Context& context) { (void)builder, (void)context; }

}  // namespace mekado::shell
