#include "shell/commands.hpp"

#include "shell/locale.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/recovery.hpp"

namespace mekado::shell {
namespace {

// Asynchronous: the cookie query is answered on the main thread, so it is waited for on a worker.
void answer_locale(fw::App app, const fw::CommandRequest& request, fw::Responder& responder) {
  auto window = app.window(request.window);
  if (!window) {
    responder.resolve(default_locale);
    return;
  }
  app.runtime().spawn(
      [window = *window, responder]() mutable { responder.resolve(fw::Json(splash_locale(window))); });
}

// Immediate: a copy of the pending failure; reading it does not clear it.
void answer_failure(fw::App app, fw::Responder& responder) {
  const auto pending = app.state<sidecar::Recovery>().pending_failure.get();
  if (!pending) {
    responder.resolve(nullptr);
    return;
  }
  auto json = sidecar::to_json(*pending);
  try {
    (void)json.dump();
  } catch (const nlohmann::json::exception& error) {
    responder.reject(error.what());
    return;
  }
  responder.resolve(std::move(json));
}

}  // namespace

bool handle_command(fw::App app, const fw::CommandRequest& request, fw::Responder& responder) {
  if (request.command == "splash_locale") {
    answer_locale(app, request, responder);
    return true;
  }
  if (request.command == "splash_failure") {
    answer_failure(app, responder);
    return true;
  }
  return false;
}

}  // namespace mekado::shell
