#pragma once
// The system-notification plug-in ("notification"): what pages may ask of it is set by the permission
// table. Permission questions answer "granted" (the desktop has no per-site notification permission);
// notify and show put the page's title and body on the desktop; its other commands have no body here
// and answer the framework's not-found error.
#include <chrono>
#include <memory>

#include "framework/app.hpp"

namespace mekado::fw::notification {

struct Options {
  // How long a notify waits for the notification service before the page gets an error.
  std::chrono::milliseconds timeout{5000};
};

std::unique_ptr<Plugin> make_plugin(Options options = {});

}  // namespace mekado::fw::notification
