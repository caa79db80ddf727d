#pragma once
#include "framework/app.hpp"

namespace mekado::shell {

inline constexpr const char* main_window_label = "main";

// Shows, un-minimises and focuses the window "main", from any thread. Does nothing when it is gone;
// a failing step is dropped and the next one still runs.
void show_main_window(fw::App app);

}  // namespace mekado::shell
