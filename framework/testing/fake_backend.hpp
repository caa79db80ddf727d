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

  std::vector<std::string> calls_copy();
  // Runs what was posted so far on the calling thread (which must be the main thread).
  std::size_t drain();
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
  std::string data_dir() const override { return state_->data_dir; }
  std::optional<std::string> resource_dir() const override { return state_->resource_dir; }

 private:
  Status record(const std::string& call, const std::string& operation);
  std::shared_ptr<FakeState> state_;
};

// A context with the one window "main" and nothing embedded.
Context minimal_context();

}  // namespace mekado::fw::testing
