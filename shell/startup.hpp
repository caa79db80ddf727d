#pragma once
// The wiring of the application: what is registered with the framework, in which order, and the two
// hooks the framework calls.
#include "framework/app.hpp"

namespace mekado::shell {

// Plug-ins, the page command handler, the shared records and both hooks, in their fixed order.
fw::Builder configure(const fw::Context& context);

// Runs once on the main thread after the windows exist; every failure inside is handled in place.
void setup(fw::App app, bool updater_enabled);

// A destroyed window (any label) stops the engine and ends the application with status 0.
void on_window_event(fw::Window window, fw::WindowEvent event);

}  // namespace mekado::shell
