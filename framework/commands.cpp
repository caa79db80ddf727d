// Command requests from pages: the permission table first, then the framework's own commands, the
// plug-ins' and the application's handler; nobody's is the standard not-found answer.
#include "framework/acl/decision.hpp"
#include "framework/app_core.hpp"

namespace mekado::fw {

namespace {

// Framework and plug-in commands carry the "plugin:" prefix; every other name is the application's own.
bool is_framework_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace

void AppCore::command(CommandRequest request, std::function<void(Result<Json>)> answer) {
  acl::Request asked{.command = request.command,
                     .page_url = request.page_url,
                     .window = request.window,
                     .webview = request.webview,
                     .shell_command = !is_framework_command(request.command)};
  if (auto refused = acl::refusal(context_.access, asked)) return answer(fail(*refused));

  std::weak_ptr<AppCore> weak = weak_from_this();
  Responder responder([weak, answer = std::move(answer)](Result<Json> result) {
    auto core = weak.lock();
    if (!core) return;
    if (core->backend().on_main_thread()) return answer(std::move(result));
    // Answers from workers go back to the main thread, where the page's reply object lives.
    (void)core->backend().post([answer, result = std::move(result)]() mutable { answer(std::move(result)); });
  });

  bool taken = false;
  if (is_framework_command(request.command)) {
    taken = framework_command(request, responder);
    for (auto& plugin : parts_.plugins) {
      if (taken) break;
      taken = plugin->command(app(), request, responder);
    }
  } else if (parts_.commands) {
    taken = parts_.commands(app(), request, responder);
  }
  if (!taken) responder.reject(command_not_found(request.command));
}

bool AppCore::framework_command(const CommandRequest& request, Responder& responder) {
  const auto& args = request.args;
  if (request.command == "plugin:event|listen") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      responder.reject("listen needs an event name");
      return true;
    }
    // The page keeps its handlers itself; every emitted event reaches every page, and a page only
    // calls the handlers it registered after this answer.
    responder.resolve(next_listener_++);
    return true;
  }
  if (request.command == "plugin:event|unlisten") {
    responder.resolve(nullptr);
    return true;
  }
  if (request.command == "plugin:event|emit") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      responder.reject("emit needs an event name");
      return true;
    }
    deliver(args["event"].get<std::string>(), args.value("payload", Json()));
    responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace mekado::fw
