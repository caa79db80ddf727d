/*
 * Reads the plug-in's settings into a list of URL schemes, picks the matching links off the first
 * launch's command line at init, and keeps both in the shared State record under its mutex. A
 * notification that arrives before anyone subscribes waits in `pending`. The first on_opened call
 * takes all waiting notifications for its own handler alone. After that, deliver hands each new
 * notification to every subscriber. Handlers always run through app.post, and never while the
 * State mutex is held.
 */
#include "framework/plugins/deep_link/deep_link.hpp"

#include <algorithm>

#include "framework/url.hpp"

namespace mekado::fw::deep_link {
namespace {

using State = DeepLink::State;

// Appends in configuration order. On a non-string scheme, the earlier ones are already appended,
// but the caller drops the whole Config once it sees the failure.
Status add_schemes(const Json& protocol, Config& config) {
  if (!protocol.is_object()) return fail("a desktop protocol is not an object");
  const auto schemes = protocol.find("schemes");
  if (schemes == protocol.end() || !schemes->is_array())
    return fail("a desktop protocol has no \"schemes\" array");
  for (const auto& scheme : *schemes) {
    if (!scheme.is_string()) return fail("a scheme is not a string");
    config.schemes.push_back(scheme.get<std::string>());
  }
  return {};
}

class Plugin final : public fw::Plugin {
 public:
  std::string_view name() const override { return plugin_name; }

  Status init(App app) override {
    const auto& context = app.context();
    std::optional<Config> config;
    for (const auto& [name, value] : context.plugin_settings) {
      if (name != plugin_name) continue;
      auto parsed = parse_config(value);
      if (!parsed) return fail(parsed.error());
      config = std::move(*parsed);
    }
    std::vector<std::string> pending;
    if (config && context.command_line) {
      auto links = links_among(*context.command_line, config->schemes);
      if (!links.empty()) pending.push_back(Json(links).dump());
    }

    auto& state = app.state<State>();
    std::lock_guard lock(state.mutex);
    state.config = std::move(config);
    state.pending = std::move(pending);
    return {};
  }
};

}  // namespace

// Parses without exceptions, so bad text shows up as a discarded value. An object with no
// "desktop" key is valid and yields no schemes.
Result<Config> parse_config(std::string_view json_text) {
  const Json entry = Json::parse(json_text, nullptr, false);
  if (entry.is_discarded() || !entry.is_object()) return fail("the deep-link settings are not a JSON object");
  Config config;
  const auto desktop = entry.find("desktop");
  if (desktop == entry.end()) return config;
  if (desktop->is_array()) {
    for (const auto& protocol : *desktop)
      if (auto added = add_schemes(protocol, config); !added) return fail(added.error());
    return config;
  }
  if (auto added = add_schemes(*desktop, config); !added) return fail(added.error());
  return config;
}

std::vector<std::string> links_among(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  // Starts at 1 to skip the program path.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    auto url = parse_url(arguments[i]);
    if (!url) continue;
    // Schemes are case-insensitive; the parsed one is already lower case.
    const bool ours = std::ranges::any_of(schemes, [&](const std::string& scheme) {
      // Only the configured scheme is lowered, and equal also compares lengths: "MyApp" matches a
      // parsed "myapp", but "myap" does not.
      return std::ranges::equal(scheme, url->scheme, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
      });
    });
    if (ours) links.push_back(arguments[i]);
  }
  return links;
}

void install(Builder& builder) {
  builder.manage<State>();
  builder.plugin(std::make_unique<Plugin>());
}

std::optional<Config> DeepLink::config() const {
  auto& state = app_.state<State>();
  std::lock_guard lock(state.mutex);
  return state.config;
}

Status DeepLink::register_scheme(std::string_view scheme) const {
  (void)scheme;
  // The desktop entry declares the schemes when the application is installed; nothing here can.
  return fail("unsupported platform");
}

// The waiting notifications are swapped out under the lock and posted only to this handler, so a
// later subscriber never sees them.
void DeepLink::on_opened(OpenedHandler handler) const {
  auto& state = app_.state<State>();
  std::vector<std::string> pending;
  {
    std::lock_guard lock(state.mutex);
    state.handlers.push_back(handler);
    pending.swap(state.pending);
  }
  if (!pending.empty()) post({std::move(handler)}, std::move(pending));
}

// The handler list is copied under the lock, so handlers run without it. A handler added after the
// copy misses this notification.
void DeepLink::deliver(std::string urls_json) const {
  auto& state = app_.state<State>();
  std::vector<OpenedHandler> handlers;
  {
    std::lock_guard lock(state.mutex);
    if (state.handlers.empty()) {
      state.pending.push_back(std::move(urls_json));
      return;
    }
    handlers = state.handlers;
  }
  post(std::move(handlers), {std::move(urls_json)});
}

// Each notification goes to all handlers in subscription order before the next notification
// starts.
void DeepLink::post(std::vector<OpenedHandler> handlers, std::vector<std::string> notifications) const {
  // The links stay with the native subscribers: pages are never told.
  (void)app_.post([handlers = std::move(handlers), notifications = std::move(notifications)] {
    for (const auto& notification : notifications)
      for (const auto& handler : handlers) handler(notification);
  });
}

}  // namespace mekado::fw::deep_link
