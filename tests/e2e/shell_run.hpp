#pragma once
// The real shell in this process, on the GTK backend, with a scenario beside it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "config/context.hpp"
#include "framework/gtk/backend.hpp"
#include "shell/startup.hpp"
#include "shell/updater_flag.hpp"
#include "sidecar/shutdown.hpp"
#include "tests/framework_gtk/harness.hpp"

namespace mekado::test {

// Runs the shell as main() builds it, less the command line: without one the single-instance plug-in
// stays out of the way, so these runs never meet another copy of the shell at its endpoint. `scenario`
// runs on a worker once the set-up hook has run, and the shell stops its engine and exits when it
// returns. Answers the loop's exit status.
inline int run_shell(std::function<void(App)> scenario) {
  auto context = config::build_context();
  if (!context) {
    ADD_FAILURE() << "context: " << context.error();
    return -1;
  }
  const bool updater = shell::updater_enabled(context->plugin_settings);
  const std::string identifier = context->identity.identifier;
  auto builder = shell::configure(*context);
  std::thread worker;
  builder.setup([&worker, scenario, updater](App app) {
    shell::setup(app, updater);
    worker = std::thread([app, scenario] {
      scenario(app);
      sidecar::shutdown_sidecar(app);
      (void)app.exit(0);
    });
  });
  auto app = builder.build(std::move(*context), fw::gtk::make_backend(identifier));
  if (!app) {
    ADD_FAILURE() << "build: " << app.error();
    return -1;
  }
  const int status = fw::run(*app);
  if (worker.joinable()) worker.join();
  return status;
}

// A folder of this test process, removed with the object.
struct Scratch {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("mekado-shell-e2e-" + std::to_string(::getpid()));
  Scratch() { std::filesystem::create_directories(path); }
  ~Scratch() { std::filesystem::remove_all(path); }
};

// An engine that never becomes ready and stops at the end of its input: the splash page stays.
inline void quiet_engine(const Scratch& scratch) {
  const auto script = scratch.path / "quiet.sh";
  std::ofstream(script) << "read -r _\n";
  ::setenv("MEKADO_DESKTOP_NODE", "/bin/sh", 1);
  ::setenv("MEKADO_DESKTOP_SIDECAR", script.c_str(), 1);
}

// A first start on the demo engine (MEKADO_DESKTOP_SIDECAR): the engine page's own language switch, as a
// person uses it, leaves the "tr" cookie for the next start in the same data folder.
inline void choose_turkish_in_the_engine_page(App app) {
  ASSERT_TRUE(wait_until(app, "main",
                         "location.hostname === '127.0.0.1' && document.readyState === 'complete' "
                         "&& !!document.querySelector('a[lang=tr]')"))
      << "the engine's page never showed";
  ASSERT_EQ(page_value(app, "main", "document.querySelector('a[lang=tr]').click(); return true;"),
            Json(true));
  ASSERT_TRUE(wait_until(app, "main",
                         "document.documentElement.lang === 'tr' && document.readyState === 'complete' "
                         "&& document.cookie.includes('NEXT_LOCALE=tr')"));
}

}  // namespace mekado::test
