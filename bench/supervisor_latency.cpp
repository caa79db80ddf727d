// Two latencies of the engine supervisor, on the real backend (run it on a display):
//   ready -> navigation: from writing a ready line into the engine's output to the moment the main
//     window's web view is asked to load the address (the backend's navigate call, on the main thread);
//   shutdown: from asking a cooperative engine (the demo engine, which stops at the end of its input)
//     to stop, to shutdown_sidecar returning.
// supervisor_latency ENGINE_SCRIPT [--runs N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "framework/backend.hpp"
#include "framework/gtk/backend.hpp"
#include "framework/gtk/testing_hooks.hpp"
#include "sidecar/launch.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/shutdown.hpp"
#include "sidecar/sidecar_process.hpp"
#include "sidecar/supervisor.hpp"
#include "updates/update_state.hpp"

namespace {

using namespace mekado;
using Clock = std::chrono::steady_clock;

// The real backend, with the time of every navigation noted as it is handed to the web view.
class TimedBackend final : public fw::Backend {
 public:
  explicit TimedBackend(std::unique_ptr<fw::Backend> real) : real_(std::move(real)) {}
  std::atomic<Clock::rep> navigated{0};
  std::atomic<int> navigations{0};

  int run(fw::BackendHost& host) override { return real_->run(host); }
  fw::Status post(std::function<void()> work) override { return real_->post(std::move(work)); }
  bool on_main_thread() const override { return real_->on_main_thread(); }
  fw::Status exit(int status) override { return real_->exit(status); }
  bool has_window(const std::string& label) const override { return real_->has_window(label); }
  fw::Status window_show(const std::string& label) override { return real_->window_show(label); }
  fw::Status window_unminimize(const std::string& label) override { return real_->window_unminimize(label); }
  fw::Status window_focus(const std::string& label) override { return real_->window_focus(label); }
  fw::Result<std::string> window_url(const std::string& label) override { return real_->window_url(label); }
  fw::Status window_navigate(const std::string& label, const std::string& url) override {
    const auto at = Clock::now().time_since_epoch().count();
    auto status = real_->window_navigate(label, url);
    navigated = at;
    ++navigations;
    return status;
  }
  void window_cookies(const std::string& label, const std::string& url,
                      std::function<void(fw::Result<std::vector<fw::Cookie>>)> done) override {
    real_->window_cookies(label, url, std::move(done));
  }
  fw::Status emit_to_pages(const std::string& event, const std::string& payload_json) override {
    return real_->emit_to_pages(event, payload_json);
  }
  fw::Status window_set_badge(const std::string& label, const std::optional<std::string>& badge) override {
    return real_->window_set_badge(label, badge);
  }
  fw::Result<std::shared_ptr<fw::BackendMenuItem>> menu_item_new(
      const fw::MenuItemOptions& options) override {
    return real_->menu_item_new(options);
  }
  fw::Status tray_build(fw::BackendTrayOptions options) override {
    return real_->tray_build(std::move(options));
  }
  bool has_tray(const std::string& id) const override { return real_->has_tray(id); }
  fw::Status tray_set_menu(const std::string& id,
                           std::vector<std::shared_ptr<fw::BackendMenuItem>> items) override {
    return real_->tray_set_menu(id, std::move(items));
  }
  fw::Status tray_set_title(const std::string& id, const std::optional<std::string>& title) override {
    return real_->tray_set_title(id, title);
  }
  fw::Status tray_set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override {
    return real_->tray_set_tooltip(id, tooltip);
  }
  std::string data_dir() const override { return real_->data_dir(); }
  std::optional<std::string> resource_dir() const override { return real_->resource_dir(); }

 private:
  std::unique_ptr<fw::Backend> real_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void wait_for(const std::atomic<int>& counter, int value) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (counter.load() < value) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "supervisor_latency: no navigation within 20 s\n");
      std::_Exit(1);
    }
    std::this_thread::yield();
  }
}

fw::Context bench_context() {
  fw::Context context;
  context.identity.identifier = "dev.mekado.bench";
  context.identity.product_name = "Mekado";
  fw::WindowConfig window;
  window.label = "main";
  window.title = "Mekado";
  window.url = "app://localhost/";  // a page of its own, so the splash address is taken once
  window.width = 800;
  window.height = 600;
  context.windows.push_back(window);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: supervisor_latency ENGINE_SCRIPT [--runs N]\n");
    return 2;
  }
  const std::string engine = argv[1];
  int runs = 200;
  if (argc >= 4 && std::strcmp(argv[2], "--runs") == 0) runs = std::max(1, std::atoi(argv[3]));
  ::setenv("MEKADO_DESKTOP_SIDECAR", engine.c_str(), 1);
  const auto data = std::filesystem::temp_directory_path() / ("mekado-bench-" + std::to_string(::getpid()));
  ::setenv("MEKADO_ENGINE_DATA_DIR", data.c_str(), 1);

  auto timed = std::make_unique<TimedBackend>(fw::gtk::make_backend("dev.mekado.bench"));
  TimedBackend& backend = *timed;
  fw::Builder builder;
  builder.manage<sidecar::SidecarProcess>();
  builder.manage<sidecar::Recovery>();
  builder.manage<updates::UpdateState>();
  std::thread scenario;
  int status = 0;
  builder.setup([&](fw::App app) {
    scenario = std::thread([&, app] {
      // Ready -> navigation, through a pipe this program writes as the engine would. No engine process is
      // registered, so the end of the pipe ends the supervisor quietly.
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) std::_Exit(1);
      std::thread supervisor(sidecar::supervise, app, fw::UniqueFd(fds[0]), ::getpid());
      std::vector<double> ready_ms;
      for (int i = 0; i <= runs; ++i) {
        const std::string line =
            R"({"event":"ready","url":"http://127.0.0.1:9/?n=)" + std::to_string(i) + "\"}\n";
        const auto sent = Clock::now();
        if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(1);
        wait_for(backend.navigations, i + 1);
        const auto at = Clock::time_point(Clock::duration(backend.navigated.load()));
        // The first one also reads the window's address once, to remember the page it leaves.
        if (i > 0) ready_ms.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
      }
      ::close(fds[1]);
      supervisor.join();

      // Shutdown of the demo engine, started and made ready each time.
      std::vector<double> shutdown_ms;
      const int engines = std::min(runs, 15);
      for (int i = 0; i < engines; ++i) {
        const int before = backend.navigations.load();
        if (auto started = sidecar::start_sidecar(app); !started) {
          std::fprintf(stderr, "supervisor_latency: the engine did not start: %s %s\n",
                       std::string(sidecar::code_text(started.error().code)).c_str(),
                       started.error().detail.value_or("").c_str());
          status = 1;
          break;
        }
        wait_for(backend.navigations, before + 1);
        const auto asked = Clock::now();
        sidecar::shutdown_sidecar(app);
        shutdown_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      }

      std::printf("ready -> navigation: median %.3f ms over %zu messages (goal <= 5 ms)\n", median(ready_ms),
                  ready_ms.size());
      std::printf("shutdown of a cooperative engine: median %.1f ms over %zu engines (goal <= 60 ms)\n",
                  median(shutdown_ms), shutdown_ms.size());
      (void)app.exit(status);
    });
  });
  auto app = builder.build(bench_context(), std::move(timed));
  if (!app) {
    std::fprintf(stderr, "supervisor_latency: %s\n", app.error().c_str());
    return 1;
  }
  const int result = fw::run(*app);
  if (scenario.joinable()) scenario.join();
  std::filesystem::remove_all(data);
  return result;
}
