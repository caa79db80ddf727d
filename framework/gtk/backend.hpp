#pragma once
// The real backend: GTK 3 windows holding WebKitGTK web views. Only the composition root links it.
#include <memory>
#include <string>

#include "framework/backend.hpp"

namespace mekado::fw::gtk {

// Construct on the main thread: that thread becomes the one on_main_thread() answers for.
// `identifier` names the data folder; without it the folder is known only once run() has the
// context, so data_dir() asked earlier answers the user data folder itself.
std::unique_ptr<Backend> make_backend(std::string identifier = {});

}  // namespace mekado::fw::gtk
