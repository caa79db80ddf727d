#pragma once
// What a backend (the real GTK one, or the fake of the tests) implements for the portable core.
// Window operations are only ever called on the main thread; post() and on_main_thread() from any.
#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace mekado::fw {

// What the backend calls back into. Implemented by the core; called on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual const Context& context() const = 0;
  // The windows of the configuration exist: run the set-up hook.
  virtual void windows_created() = 0;
  virtual void window_event(const std::string& label, WindowEvent event) = 0;
  // A page asked for a command; `answer` is called exactly once, on the main thread.
  virtual void command(CommandRequest request, std::function<void(Result<Json>)> answer) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the windows of the configuration, tells the host, then runs the event loop until exit().
  virtual int run(BackendHost& host) = 0;
  virtual Status post(std::function<void()> work) = 0;
  virtual bool on_main_thread() const = 0;
  virtual Status exit(int status) = 0;

  virtual bool has_window(const std::string& label) const = 0;
  virtual Status window_show(const std::string& label) = 0;
  virtual Status window_unminimize(const std::string& label) = 0;
  virtual Status window_focus(const std::string& label) = 0;
  virtual Result<std::string> window_url(const std::string& label) = 0;
  virtual Status window_navigate(const std::string& label, const std::string& url) = 0;
  virtual void window_cookies(const std::string& label, const std::string& url,
                              std::function<void(Result<std::vector<Cookie>>)> done) = 0;

  virtual Status window_set_badge(const std::string& label, const std::optional<std::string>& badge) = 0;

  virtual Result<std::shared_ptr<BackendMenuItem>> menu_item_new(const MenuItemOptions& options) = 0;
  virtual Status tray_build(BackendTrayOptions options) = 0;
  // May be asked from any thread.
  virtual bool has_tray(const std::string& id) const = 0;
  virtual Status tray_set_menu(const std::string& id,
                               std::vector<std::shared_ptr<BackendMenuItem>> items) = 0;
  virtual Status tray_set_title(const std::string& id, const std::optional<std::string>& title) = 0;
  virtual Status tray_set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) = 0;

  // Delivers an event to every page of every window.
  virtual Status emit_to_pages(const std::string& event, const std::string& payload_json) = 0;

  virtual std::string data_dir() const = 0;
  virtual std::optional<std::string> resource_dir() const = 0;
};

}  // namespace mekado::fw
