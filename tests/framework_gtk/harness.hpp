#pragma once
// Runs the real application on the real backend under the display of with-display, with a scenario on a
// worker thread that drives it the way another part of the shell would: through App and Window, and
// through the backend's test hooks for what only a person could see.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app.hpp"

namespace mekado::test {

using fw::App;
using fw::Json;

// The embedded files of the test context, as their pages see them.
struct TestFile {
  std::string path;
  std::string mime;
  std::string body;
};
const std::vector<TestFile>& test_files();

// A small context: window "main" titled "Mekado", 1280x840, minimum 960x600, the files above, and grants
// that let loopback pages use the bridge.
fw::Context test_context(std::string identifier = "dev.mekado.e2e");

struct RunOptions {
  std::function<void(fw::Builder&)> configure;  // extra commands, window-event hook
  std::function<void(App)> before_run;          // on the main thread, before the loop
};

// Builds the application, runs it on this (main) thread, and runs `scenario` on a worker once the windows
// exist. The application exits with 0 when the scenario returns, unless the scenario ended it first.
// Answers run()'s status, and the App for checks after the loop.
struct RunOutcome {
  int status = -1;
  std::optional<App> app;
};
RunOutcome run_app(std::function<void(App)> scenario, RunOptions options = {});

// Evaluates `body` (an async function body) in the main world of `label`'s page; answers its return
// value as JSON. From the scenario thread.
fw::Result<Json> evaluate(App app, const std::string& label, const std::string& body);

// The same, with a failure turned into a text value, so a comparison prints what went wrong.
Json page_value(App app, const std::string& label, const std::string& body);

// Polls `condition` (a JS expression) until it is true; false if it never became true.
bool wait_until(App app, const std::string& label, const std::string& condition);

// Polls a native condition on the main thread until it holds.
bool wait_on_main(App app, std::function<bool()> condition);

// The address the start page has once loaded, and a wait for it.
inline constexpr const char* start_url = "app://localhost/index.html";
bool wait_for_page(App app, const std::string& label, const std::string& url);

// Runs the tests of this executable that match `filter` (disabled ones included) in a process of their
// own, with `data_home` as its XDG data folder, where the web view keeps its cookies: one start of the
// application in a check that spans a restart. Answers 0 when they passed.
int run_tests_in_child(const std::string& filter, const std::string& data_home);

}  // namespace mekado::test
