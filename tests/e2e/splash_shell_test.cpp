// The splash page inside the real shell: the generated context with the embedded page, the shell's own
// wiring and set-up hook, the GTK backend. What the page shows is read from its DOM, and a screenshot of
// each state is kept in the build folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "config/context.hpp"
#include "framework/gtk/backend.hpp"
#include "framework/gtk/testing_hooks.hpp"
#include "framework/url.hpp"
#include "shell/startup.hpp"
#include "shell/updater_flag.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/shutdown.hpp"
#include "tests/e2e/shell_run.hpp"
#include "tests/framework_gtk/harness.hpp"

namespace mekado::test {
namespace {

namespace fs = std::filesystem;

void screenshot(const std::string& name) {
  const fs::path folder = MEKADO_SCREENSHOT_DIR;
  fs::create_directories(folder);
  const auto command = "import -window root " + (folder / name).string() + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The texts a person sees on the splash page, and its state.
Json splash_view(App app) {
  return page_value(app, "main", R"JS(
    const text = (selector) => document.querySelector(selector).textContent;
    return {
      lang: document.documentElement.lang,
      failed: document.body.classList.contains('failed'),
      title: text('.loading h1'),
      status: text('#status'),
      failedTitle: text('.error h1'),
      reason: text('#reason'),
    };
  )JS");
}

// A scratch folder per test process, removed at the end.
TEST(SplashShell, AMissingEngineScriptIsShownAndALaterFailureReplacesIt) {
  ::setenv("MEKADO_DESKTOP_SIDECAR", "/nonexistent/x.js", 1);
  ::unsetenv("MEKADO_DESKTOP_NODE");
  EXPECT_EQ(run_shell([](App app) {
              ASSERT_TRUE(wait_for_page(app, "main", start_url));
              // The launch failed in the set-up hook, before the page subscribed: it asks for it.
              ASSERT_TRUE(wait_until(app, "main", "document.body.classList.contains('failed')"));
              EXPECT_EQ(
                  splash_view(app),
                  (Json{{"lang", "en"},
                        {"failed", true},
                        {"title", "Starting Mekado"},
                        {"status", "Preparing the local engine. The first launch can take a minute."},
                        {"failedTitle", "Could not start"},
                        {"reason", "The engine files are missing from this build.\n\n/nonexistent/x.js"}}));
              std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few frames
              screenshot("splash-shell-not-built.png");

              // A failure broadcast while the page is up reaches it through the real bridge.
              sidecar::show_failure(app, {sidecar::FailureCode::Spawn, "Permission denied"});
              EXPECT_TRUE(wait_until(app, "main",
                                     "document.querySelector('#reason').textContent === "
                                     "'The engine process could not be started.\\n\\nPermission denied'"))
                  << splash_view(app).dump();
            }),
            0);
}

// The two starts of the language check, each its own process with the same data folder.
TEST(SplashShellRestart, FirstStartChoosesTurkishInTheEnginesPage) {
  Scratch engine_data;
  ::setenv("MEKADO_DESKTOP_SIDECAR", MEKADO_DEMO_ENGINE, 1);
  ::unsetenv("MEKADO_DESKTOP_NODE");
  ::setenv("MEKADO_ENGINE_DATA_DIR", engine_data.path.c_str(), 1);
  EXPECT_EQ(run_shell(choose_turkish_in_the_engine_page), 0);
}

TEST(SplashShellRestart, SecondStartPaintsTheSplashInTurkish) {
  Scratch scratch;
  quiet_engine(scratch);
  EXPECT_EQ(run_shell([](App app) {
              ASSERT_TRUE(wait_for_page(app, "main", start_url));
              ASSERT_TRUE(wait_until(app, "main", "document.documentElement.lang === 'tr'"))
                  << splash_view(app).dump();
              EXPECT_EQ(splash_view(app),
                        (Json{{"lang", "tr"},
                              {"failed", false},
                              {"title", "Mekado başlatılıyor"},
                              {"status", "Yerel motor hazırlanıyor. İlk açılış bir dakikayı bulabilir."},
                              {"failedTitle", "Başlatılamadı"},
                              {"reason", ""}}));
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              screenshot("splash-shell-turkish.png");
            }),
            0);
}

TEST(SplashShell, TheEnginesLanguageCookieMakesTheNextSplashTurkish) {
  Scratch data_home;
  ASSERT_EQ(run_tests_in_child("SplashShellRestart.FirstStartChoosesTurkishInTheEnginesPage", data_home.path),
            0);
  EXPECT_EQ(run_tests_in_child("SplashShellRestart.SecondStartPaintsTheSplashInTurkish", data_home.path), 0);
}

}  // namespace
}  // namespace mekado::test
