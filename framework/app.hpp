#pragma once
// The framework's application handle and everything the shell reaches through it.
//
// The App is a cheap, copyable handle: copies share one application. Every operation may be called from
// any thread unless its comment says otherwise; window operations are carried over to the main thread by
// the backend. Nothing here names a GTK type.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/context.hpp"
#include "framework/result.hpp"
#include "framework/runtime.hpp"
#include "framework/tray.hpp"

namespace mekado::fw {

using Json = nlohmann::json;

class AppCore;
class Backend;

enum class WindowEvent { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused, ThemeChanged };

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
};

class App;

// A window by label. The handle stays valid after the window is gone; operations then fail.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  // The application the window belongs to.
  App app() const;
  Status show() const;
  Status unminimize() const;
  Status set_focus() const;
  // The address the window's web view shows now. Blocks for the main thread when called elsewhere.
  Result<std::string> url() const;
  Status navigate(const std::string& url) const;
  // The cookies that apply to `url`, from the window's web view. `done` runs on the main thread.
  void cookies_for(const std::string& url, std::function<void(Result<std::vector<Cookie>>)> done) const;
  // The same, waited for. Must not be called on the main thread: the answer is produced there.
  Result<std::vector<Cookie>> cookies_for_blocking(const std::string& url) const;
  // The application's launcher badge, set through this window; nullopt removes it. Away from the main
  // thread the change is queued there.
  Status set_badge_label(std::optional<std::string> label) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

// Answers one command request exactly once, from any thread. Dropping an unanswered responder answers
// the page with an error, so a request is never left hanging.
class Responder {
 public:
  using Sink = std::function<void(Result<Json>)>;
  explicit Responder(Sink sink);
  void resolve(Json value);
  void reject(std::string error);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string command;
  Json args;
  std::string window;    // label of the calling window
  std::string webview;   // label of the calling web view
  std::string page_url;  // the calling frame's own address
};

// Answers whether it took the request. A taken request must be answered through the responder.
using CommandHandler = std::function<bool(App, const CommandRequest&, Responder&)>;
using SetupHook = std::function<void(App)>;
using WindowEventHook = std::function<void(Window, WindowEvent)>;
using ListenerId = std::uint64_t;

// The framework's standard answer to a command nobody handles.
std::string command_not_found(std::string_view command);

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const Context& context() const;

  // A shared record registered at build time. Asking for an unregistered type is a programming error.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_of(typeid(T)));
  }

  std::optional<Window> window(std::string_view label) const;

  // Runs `work` on the main thread later. Fails once the event loop is gone; `work` is then dropped.
  Status post(std::function<void()> work) const;
  bool on_main_thread() const;
  // Runs `work` on the main thread and waits for it; runs it at once on the main thread itself.
  template <class R>
  Result<R> run_on_main(std::function<Result<R>()> work) const;

  // The shared worker pool, created on first use.
  Runtime& runtime() const;

  // Sends `event` to every page of every window, then to every native listener (on the main thread).
  Status emit(std::string_view event, const Json& payload) const;
  ListenerId listen(std::string event, std::function<void(const Json&)> handler) const;
  void unlisten(ListenerId id) const;

  // Asks the event loop to end; run() then returns `status`. Fails once the loop is gone.
  Status exit(int status) const;
  // What the framework does before the process ends: stops the runtime, flushes output.
  void cleanup_before_exit() const;

  // A menu item for a tray menu. Main thread only.
  Result<MenuItem> menu_item(MenuItemOptions options) const;
  // Builds and shows a tray icon. Main thread only.
  Result<Tray> build_tray(TrayOptions options) const;
  std::optional<Tray> tray(std::string_view id) const;

  std::string data_dir() const;
  // The folder of the running executable's resources, when it runs from a bundle.
  std::optional<std::string> resource_dir() const;

  std::shared_ptr<AppCore> core() const { return core_; }

 private:
  void* state_of(std::type_index type) const;
  Status post_and_wait(std::function<void()> work) const;
  std::shared_ptr<AppCore> core_;
};

// A plug-in: initialised in registration order when the application is built. Init may end the process
// (a second launch does) or fail, which fails the build.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual Status init(App app) = 0;
  // A command of this plug-in ("plugin:<name>|<command>"); answers whether it took the request.
  virtual bool command(App app, const CommandRequest& request, Responder& responder) {
    (void)app, (void)request, (void)responder;
    return false;
  }
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& commands(CommandHandler handler);
  template <class T>
  Builder& manage() {
    return manage_erased(typeid(T), std::shared_ptr<void>(std::make_shared<T>()));
  }
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);

  // Names of the registered plug-ins, in order.
  std::vector<std::string> plugin_names() const;

  // Creates the application on `backend` and initialises the plug-ins.
  Result<App> build(Context context, std::unique_ptr<Backend> backend);

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> record);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Hands the main thread to the event loop until the application exits; answers the exit status.
int run(App app);

template <class R>
Result<R> App::run_on_main(std::function<Result<R>()> work) const {
  if (on_main_thread()) return work();
  std::optional<Result<R>> answer;
  auto posted = post_and_wait([&] { answer = work(); });
  if (!posted) return fail(posted.error());
  if (!answer) return fail("the main thread dropped the request");
  return std::move(*answer);
}

}  // namespace mekado::fw
