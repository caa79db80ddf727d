#pragma once
// The framework's plug-ins the shell registers, in their fixed order: single instance, system
// notifications, deep links (the updater joins when the configuration has it).
#include "framework/app.hpp"

namespace mekado::shell {

void register_plugins(fw::Builder& builder, const fw::Context& context);

// One registration per plug-in, each in the file named after it.
void add_single_instance(fw::Builder& builder, const fw::Context& context);
void add_notifications(fw::Builder& builder, const fw::Context& context);
void add_deep_links(fw::Builder& builder, const fw::Context& context);

// The set-up hook's deep-link step: runs after the install-location guard has passed.
void wire_deep_links(fw::App app);

}  // namespace mekado::shell
