#pragma once
// An application on the fake backend whose engine is a small shell script: the script is what the
// runtime "/bin/sh" runs, through the same overrides a developer would use.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/shutdown.hpp"
#include "sidecar/sidecar_process.hpp"
#include "tests/framework/fake_app.hpp"
#include "updates/update_state.hpp"

namespace mekado::sidecar::testing {

inline fw::Builder supervisor_records() {
  fw::Builder builder;
  builder.manage<SidecarProcess>();
  builder.manage<Recovery>();
  builder.manage<updates::UpdateState>();
  return builder;
}

class EngineTest : public ::testing::Test {
 protected:
  fw::testing::FakeApp fake{supervisor_records()};
  std::filesystem::path dir;

  EngineTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mekado-engine-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::lock_guard lock(fake.state->mutex);
    fake.state->windows["main"].url = "app://localhost/";
  }

  ~EngineTest() override {
    shutdown_sidecar(app());
    for (const char* name : {"MEKADO_DESKTOP_RESOURCES", "MEKADO_DESKTOP_SIDECAR", "MEKADO_DESKTOP_NODE"})
      ::unsetenv(name);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  fw::App& app() { return *fake.app; }
  Recovery& recovery() { return app().state<Recovery>(); }

  // The engine: `body` run by /bin/sh with the shell's pipes as its standard streams.
  void engine(const std::string& body) {
    const auto script = dir / "engine.sh";
    std::ofstream(script) << body << "\n";
    ::setenv("MEKADO_DESKTOP_NODE", "/bin/sh", 1);
    ::setenv("MEKADO_DESKTOP_SIDECAR", script.c_str(), 1);
  }

  // Runs the main loop until `done` holds; false after 20 s.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      fake.state->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fake.state->drain();
    return true;
  }

  // Runs the main loop for a while, for the cases where nothing more should happen.
  void pump_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() >= until; });
  }

  bool engine_registered() {
    auto& process = app().state<SidecarProcess>();
    return process.child.with([](const std::optional<EngineProcess>& child) { return child.has_value(); });
  }

  std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> found;
    for (auto& call : fake.state->calls_copy())
      if (call.starts_with(prefix)) found.push_back(call.substr(prefix.size()));
    return found;
  }

  // Every failure broadcast so far, as its JSON text.
  std::vector<std::string> failures() { return calls_starting("emit sidecar://failed "); }
  std::vector<std::string> navigations() { return calls_starting("navigate main "); }

 public:
  static std::string failure_text(FailureCode code, std::optional<std::string> detail) {
    return to_json(Failure{code, std::move(detail)}).dump();
  }
};

}  // namespace mekado::sidecar::testing
