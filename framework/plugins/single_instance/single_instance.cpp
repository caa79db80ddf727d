/*
 * At init, sends this launch's directory and arguments to the endpoint. If a running instance
 * takes them, this process cleans up and exits. If this launch wins the endpoint, a spawned task
 * serves it and passes each received message to the callback. If the endpoint is unavailable, the
 * application runs alone.
 */
#include "framework/plugins/single_instance/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "framework/plugins/single_instance/endpoint.hpp"

namespace mekado::fw::single_instance {

SingleInstance::SingleInstance(Callback callback, Options options)
    : callback_(std::move(callback)), options_(std::move(options)) {}

Status SingleInstance::init(App app) {
  const auto& command_line = app.context().command_line;
  // Without a command line there is nothing to hand over or listen for.
  if (!command_line) return {};

  std::error_code error;
  auto working_dir = std::filesystem::current_path(error);
  Message message{.working_dir = error ? std::string() : working_dir.string(), .arguments = *command_line};
  const std::string path =
      options_.endpoint.empty() ? endpoint_for(app.context().identity.identifier) : options_.endpoint;

  auto claim = claim_endpoint(path, message);
  if (std::holds_alternative<HandedOver>(claim)) {
    // _Exit runs no destructors or atexit handlers, so cleanup and flushing happen here first.
    app.cleanup_before_exit();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  auto* listening = std::get_if<Listening>(&claim);
  if (listening == nullptr) return {};

  // std::function wants a copyable task; the socket lives as long as the listener does.
  auto socket = std::make_shared<UniqueFd>(std::move(listening->socket));
  (void)app.runtime().spawn([app, socket, callback = callback_] {
    // The callback runs inside the spawned task, not on the main thread.
    serve(*socket, [&](Message received) {
      if (callback) callback(app, std::move(received.arguments), std::move(received.working_dir));
    });
  });
  return {};
}

}  // namespace mekado::fw::single_instance
