#pragma once
// An application with the shell's records on the fake backend, and a way to run the tray's set-up off
// the main thread while the test thread plays the main loop.
#include <atomic>
#include <thread>

#include "shell/startup.hpp"
#include "tests/framework/fake_app.hpp"
#include "updates/update_state.hpp"

namespace mekado::tray::testing {

inline fw::Context context_with_icon() {
  static const std::vector<unsigned char> pixels(32 * 32 * 4, 0x7f);
  auto context = fw::testing::minimal_context();
  context.default_icon = fw::Icon{.width = 32, .height = 32, .rgba = pixels};
  return context;
}

struct TrayApp {
  fw::testing::FakeApp fake;
  explicit TrayApp(fw::Context context = fw::testing::minimal_context())
      : fake(shell::configure(context), context) {}

  fw::App app() const { return *fake.app; }
  updates::UpdateState& updates() const { return app().state<updates::UpdateState>(); }

  // Runs `work` on a worker while this thread drains the main queue, then drains what it left behind.
  template <class F>
  void off_main(F work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    while (!done) {
      fake.state->drain();
      std::this_thread::yield();
    }
    worker.join();
    fake.state->drain();
  }

  void offer(const std::string& version) {
    fw::updater::Update update;
    update.version = version;
    updates().pending.set(std::move(update));
  }

  void set_locale_cookie(const std::string& value) {
    std::lock_guard lock(fake.state->mutex);
    fake.state->cookies =
        std::vector<fw::Cookie>{{.name = "NEXT_LOCALE", .value = value, .domain = "127.0.0.1", .path = "/"}};
  }
};

}  // namespace mekado::tray::testing
