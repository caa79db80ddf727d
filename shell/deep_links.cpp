#include "shell/plugins.hpp"

namespace mekado::shell {

void add_deep_links(fw::Builder& builder, const fw::Context& context) { (void)builder, (void)context; }

void wire_deep_links(fw::App app) { (void)app; }

}  // namespace mekado::shell
