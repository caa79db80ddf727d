// The engine supervisor with a real window: the demo engine's page replaces the splash page, a crashed
// engine is replaced by a new one serving the page again, and a failure at launch reaches the page.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/gtk/testing_hooks.hpp"
#include "framework/url.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/launch.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/shutdown.hpp"
#include "sidecar/sidecar_process.hpp"
#include "tests/framework_gtk/harness.hpp"
#include "updates/update_state.hpp"

namespace mekado::test {
namespace {

RunOptions with_supervisor() {
  return {.configure = [](fw::Builder& builder) {
    builder.manage<sidecar::SidecarProcess>();
    builder.manage<sidecar::Recovery>();
    builder.manage<updates::UpdateState>();
  }};
}

// The main window's address, read on the main thread.
std::string current_url(App app) {
  auto url = app.window("main")->url();
  return url ? *url : "";
}

// Waits until the main window shows a loaded page of an engine other than `previous`; answers its address.
std::string wait_for_engine_page(App app, const std::string& previous = "") {
  std::string shown;
  const bool loaded = wait_on_main(app, [&] {
    auto url = fw::parse_url(current_url(app));
    if (!url || url->host != "127.0.0.1" || url->text == previous) return false;
    auto status = fw::gtk::testing::main_resource_status("main");
    if (!status || *status != 200) return false;
    shown = url->text;
    return true;
  });
  return loaded ? shown : "";
}

void screenshot(const std::string& name) {
  const std::filesystem::path folder = MEKADO_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const auto command = "import -window root " + (folder / name).string() + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

struct EngineWindow : ::testing::Test {
  std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("mekado-engine-e2e-" + std::to_string(::getpid()));
  EngineWindow() {
    std::filesystem::create_directories(data);
    // The demo engine behind a script that holds every start but the first for a second, so that the
    // window's stay on the splash page during a restart can be seen.
    const auto launcher = data / "engine.sh";
    std::ofstream(launcher) << "[ -e \"$0.started\" ] && sleep 1\n"
                            << "touch \"$0.started\"\n"
                            << "exec node \"" << MEKADO_DEMO_ENGINE << "\"\n";
    ::setenv("MEKADO_DESKTOP_NODE", "/bin/sh", 1);
    ::setenv("MEKADO_DESKTOP_SIDECAR", launcher.c_str(), 1);
    ::setenv("MEKADO_ENGINE_DATA_DIR", data.c_str(), 1);
  }
  ~EngineWindow() override { std::filesystem::remove_all(data); }
};

TEST_F(EngineWindow, TheEnginesPageReplacesTheSplashAndComesBackAfterACrash) {
  run_app(
      [](App app) {
        ASSERT_TRUE(wait_for_page(app, "main", start_url));
        ASSERT_TRUE(sidecar::start_sidecar(app));
        const auto first = wait_for_engine_page(app);
        ASSERT_FALSE(first.empty()) << "the engine's page never showed; the window is at "
                                    << current_url(app);
        EXPECT_EQ(app.state<sidecar::Recovery>().splash_url.get()->text, start_url);
        // The response has arrived; its document may still be parsing.
        EXPECT_TRUE(wait_until(app, "main", "document.querySelector('h1')?.textContent === 'Mekado'"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few frames after the load
        screenshot("engine-page.png");

        // The page's own crash button asks for it; the window waits on the splash page while the new
        // engine starts.
        (void)evaluate(app, "main", "await fetch('/api/crash', {method: 'POST'}); return true;");
        EXPECT_TRUE(wait_on_main(app, [&] { return current_url(app) == start_url; }))
            << "the window did not return to the splash page; it is at " << current_url(app);
        const auto second = wait_for_engine_page(app, first);
        ASSERT_FALSE(second.empty()) << "no new engine page; the window is at " << current_url(app);
        EXPECT_EQ(app.state<sidecar::Recovery>().restarts.get().count, 1u);
        EXPECT_FALSE(app.state<sidecar::Recovery>().pending_failure.get());
        sidecar::shutdown_sidecar(app);
      },
      with_supervisor());
}

TEST_F(EngineWindow, AMissingScriptIsPendingAndBroadcastToThePage) {
  ::setenv("MEKADO_DESKTOP_SIDECAR", "/nonexistent/sidecar.js", 1);
  run_app(
      [](App app) {
        ASSERT_TRUE(wait_for_page(app, "main", start_url));
        ASSERT_EQ(page_value(app, "main", R"JS(
          window.failures = [];
          await window.mekadoShell.listen('sidecar://failed', (event) => window.failures.push(event.payload));
          return true;
        )JS"),
                  Json(true));
        // What the set-up hook does when the engine cannot start, on the main thread as there.
        ASSERT_TRUE(app.run_on_main<void>([app]() -> fw::Status {
          if (auto started = sidecar::start_sidecar(app); !started)
            sidecar::show_failure(app, started.error());
          return {};
        }));
        ASSERT_TRUE(wait_until(app, "main", "window.failures.length === 1"));
        EXPECT_EQ(page_value(app, "main", "return window.failures[0];"),
                  (Json{{"code", "not-built"}, {"detail", "/nonexistent/sidecar.js"}}));
        EXPECT_EQ(app.state<sidecar::Recovery>().pending_failure.get(),
                  (sidecar::Failure{sidecar::FailureCode::NotBuilt, "/nonexistent/sidecar.js"}));
        EXPECT_EQ(current_url(app), start_url) << "a failure does not move the window";
      },
      with_supervisor());
}

}  // namespace
}  // namespace mekado::test
