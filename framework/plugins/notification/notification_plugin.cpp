/*
 * Handles the page commands that start with "plugin:notification|". Permission questions are
 * resolved "granted" at once. notify and show check the arguments, then run the blocking desktop
 * call in a runtime task, which answers the copied responder from there. Any other command returns
 * false and is left unhandled.
 */
#include "framework/plugins/notification/notification_plugin.hpp"

#include <string_view>

#include "framework/plugins/notification/desktop_notification.hpp"

namespace mekado::fw::notification {

namespace {

constexpr std::string_view prefix = "plugin:notification|";

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(Options options) : options_(options) {}

  std::string_view name() const override { return "notification"; }
  Status init(App) override { return {}; }

  bool command(App app, const CommandRequest& request, Responder& responder) override {
    std::string_view command = request.command;
    // For example, "plugin:notification|notify" becomes "notify".
    if (!command.starts_with(prefix)) return false;
    command.remove_prefix(prefix.size());
    if (command == "permission_state" || command == "check_permissions" || command == "request_permission") {
      responder.resolve("granted");
      return true;
    }
    if (command == "notify" || command == "show") {
      notify(app, request.args, responder);
      return true;
    }
    return false;
  }

 private:
  // "body" is optional and defaults to empty. The application name shown is the product name.
  void notify(App app, const Json& args, Responder& responder) const {
    if (!args.is_object() || !args.contains("title") || !args["title"].is_string() ||
        (args.contains("body") && !args["body"].is_string())) {
      responder.reject("a notification needs a text \"title\" and may have a text \"body\"");
      return;
    }
    DesktopNotification notification{.app_name = app.context().identity.product_name,
                                     .title = args["title"].get<std::string>(),
                                     .body = args.value("body", std::string())};
    // The bus call blocks for up to the timeout; the main thread must not wait on it.
    auto timeout = options_.timeout;
    bool spawned =
        app.runtime().spawn([notification = std::move(notification), timeout, responder]() mutable {
          auto sent = send_desktop_notification(notification, timeout);
          if (sent)
            responder.resolve(nullptr);
          else
            responder.reject(sent.error());
        });
    // Without this, a refused task would leave the page waiting forever.
    if (!spawned) responder.reject("the application is shutting down");
  }

  Options options_;
};

}  // namespace

std::unique_ptr<Plugin> make_plugin(Options options) { return std::make_unique<NotificationPlugin>(options); }

}  // namespace mekado::fw::notification
