#pragma once
// An in-process backend for unit tests of pure logic: windows are records, the event loop is a queue
// that the test thread drains, and every call is written to a log the test can read.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "framework/backend.hpp"

namespace mekado::fw::testing {

struct FakeWindow {
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  std::string url;
};

class FakeMenuItem final : public BackendMenuItem {
 public:
  explicit FakeMenuItem(MenuItemOptions options) : options_(std::move(options)) {}
  const std::string& id() const override { return options_.id; }
  Status set_text(const std::string& text) override;
  std::string text() const;
  // Every text set after creation, in order.
  std::vector<std::string> history() const;

 private:
  mutable std::mutex mutex_;
  MenuItemOptions options_;
  std::vector<std::string> history_;
};

struct FakeTray {
  std::vector<std::shared_ptr<BackendMenuItem>> menu;
  bool menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  std::optional<Icon> icon;
  std::function<void(const std::string&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// Shared between the backend (owned by the App) and the test.
struct FakeState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  std::map<std::string, FakeWindow> windows;
  std::vector<std::string> calls;  // "show main", "exit 0", "emit e {...}"
  std::set<std::string> failing;   // operations that answer an error: "show"
  Result<std::vector<Cookie>> cookies = std::vector<Cookie>{};
  std::optional<int> exit_status;
  bool loop_gone = false;
  std::thread::id main_thread = std::this_thread::get_id();
  std::string data_dir = "/tmp/mekado-fake-data";
  std::optional<std::string> resource_dir;
  std::map<std::string, FakeTray> trays;
  std::map<std::string, std::optional<std::string>> badges;  // window label -> badge

  std::vector<std::string> calls_copy();
  // Runs what was posted so far on the calling thread (which must be the main thread).
  std::size_t drain();
  // The current menu of a tray as "id text" lines; empty when there is no such tray.
  std::vector<std::string> tray_menu(const std::string& id);
  std::optional<FakeTray> tray(const std::string& id);
  // What a user's click does: runs the tray's handler on the calling (main) thread.
  void click_menu(const std::string& tray_id, const std::string& item_id);
  void click_icon(const std::string& tray_id, const TrayIconEvent& event);
  // Ends the loop as the real one would: later posts fail and queued work is dropped.
  void end_loop();
};

class FakeBackend final : public Backend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

  int run(BackendHost& host) override;
  Status post(std::function<void()> work) override;
  bool on_main_thread() const override;
  Status exit(int status) override;

  bool has_window(const std::string& label) const override;
  Status window_show(const std::string& label) override;
  Status window_unminimize(const std::string& label) override;
  Status window_focus(const std::string& label) override;
  Result<std::string> window_url(const std::string& label) override;
  Status window_navigate(const std::string& label, const std::string& url) override;
  void window_cookies(const std::string& label, const std::string& url,
                      std::function<void(Result<std::vector<Cookie>>)> done) override;
  Status emit_to_pages(const std::string& event, const std::string& payload_json) override;
  Status window_set_badge(const std::string& label, const std::optional<std::string>& badge) override;
  Result<std::shared_ptr<BackendMenuItem>> menu_item_new(const MenuItemOptions& options) override;
  Status tray_build(BackendTrayOptions options) override;
  bool has_tray(const std::string& id) const override;
  Status tray_set_menu(const std::string& id, std::vector<std::shared_ptr<BackendMenuItem>> items) override;
  Status tray_set_title(const std::string& id, const std::optional<std::string>& title) override;
  Status tray_set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;
  std::string data_dir() const override { return state_->data_dir; }
  std::optional<std::string> resource_dir() const override { return state_->resource_dir; }

 private:
  Status record(const std::string& call, const std::string& operation);
  std::shared_ptr<FakeState> state_;
};

// A context with the one window "main" and nothing embedded.
Context minimal_context();

}  // namespace mekado::fw::testing
