#pragma once
// The deep-link plug-in: the application's own URL schemes and the links the system asks it to open.
//
// On Linux the schemes are declared by the installed desktop entry (x-scheme-handler/<scheme>), so
// run-time registration answers "unsupported platform", as on the platform the shell was designed for.
// A link reaches the application as a command-line argument: given to the first launch, it is
// delivered here as an opened-link notification; given to a later launch, it travels with that
// launch's command line to the running instance (single instance).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace mekado::fw::deep_link {

inline constexpr std::string_view plugin_name = "deep-link";

// The plug-in's entry of the configuration: {"desktop": {"schemes": [...]}}, where "desktop" may also
// be a list of such protocols.
struct Config {
  std::vector<std::string> schemes;  // in configuration order
};

// The entry as text, parsed. Fails for an entry of another shape.
Result<Config> parse_config(std::string_view json_text);

// The links among `arguments` (program path first, skipped) whose scheme is one of `schemes`.
std::vector<std::string> links_among(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& schemes);

// Called with the JSON text of an array of URL strings.
using OpenedHandler = std::function<void(const std::string& urls_json)>;

// Registers the plug-in and the record it keeps its state in.
void install(Builder& builder);

// The plug-in as the application's code reaches it, from any thread.
class DeepLink {
 public:
  explicit DeepLink(App app) : app_(std::move(app)) {}

  // The configured entry; nothing when the configuration has none.
  std::optional<Config> config() const;
  // Makes the system open links of `scheme` with this application.
  Status register_scheme(std::string_view scheme) const;
  // Subscribes for the life of the application. Links that arrived before the first subscription
  // (those of the first launch's command line) are delivered to it, on the main thread.
  void on_opened(OpenedHandler handler) const;
  // What the system's hand-over calls with an opened-link notification (the JSON text of an array of
  // URLs): every subscriber gets it on the main thread; before the first subscription it waits.
  void deliver(std::string urls_json) const;

  // The plug-in's shared record. Public only so that install() can register it.
  struct State {
    std::mutex mutex;
    std::optional<Config> config;
    std::vector<std::string> pending;  // notifications from before the first subscription
    std::vector<OpenedHandler> handlers;
  };

 private:
  void post(std::vector<OpenedHandler> handlers, std::vector<std::string> notifications) const;
  App app_;
};

}  // namespace mekado::fw::deep_link
