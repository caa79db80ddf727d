// The shell's tray on the real backend, seen from the stand-in status-notifier watcher and host on the
// private session bus of the test: the item the shell registers, its menu in the language of the engine's
// pages, the window brought back by a click on the icon, an offered update, and a watcher that comes late.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "framework/gtk/testing_hooks.hpp"
#include "tests/e2e/shell_run.hpp"
#include "tests/framework_gtk/fake_tray_host.hpp"
#include "tray/update_item.hpp"
#include "updates/update_state.hpp"

namespace mekado::test {
namespace {

// The configured icon as the item must show it: ARGB32 in network byte order, as hex.
std::string expected_icon_hex() {
  auto context = config::build_context();
  if (!context) return "no context: " + context.error();
  const auto& icon = context->default_icon;
  std::string hex;
  char byte[3];
  for (std::size_t at = 0; at + 3 < icon.rgba.size(); at += 4) {
    for (std::size_t channel : {3u, 0u, 1u, 2u}) {
      std::snprintf(byte, sizeof byte, "%02x", icon.rgba[at + channel]);
      hex += byte;
    }
  }
  return hex;
}

void offer(App app, const std::string& version) {
  fw::updater::Update update;
  update.version = version;
  app.state<updates::UpdateState>().pending.set(std::move(update));
  tray::refresh_update_item(app);
}

bool iconified(App app, bool expected) {
  return wait_on_main(app, [expected] {
    auto state = fw::gtk::testing::state("main");
    return state && state->iconified == expected && (expected || state->visible);
  });
}

TEST(TrayShell, RegistersTheShellsItemAndALeftClickBringsTheWindowBack) {
  Scratch scratch;
  quiet_engine(scratch);
  FakeTrayHost host;
  ASSERT_EQ(host.ask("wait-watcher"), (Json{{"watcher", true}}));
  EXPECT_EQ(run_shell([&](App app) {
              ASSERT_FALSE(host.ask("wait-item").contains("error"));
              auto props = host.ask("props");
              EXPECT_EQ(props["Id"], "main");
              EXPECT_EQ(props["ToolTip"], "Mekado");
              EXPECT_EQ(props["XAyatanaLabel"], "");
              EXPECT_EQ(props["ItemIsMenu"], false);
              EXPECT_EQ(props["IconPixmap"], (Json::array({{32, 32, expected_icon_hex()}})));
              EXPECT_EQ(host.ask("layout"), (Json::array({"Show", "Quit"})));

              ASSERT_TRUE(app.run_on_main<void>([] { return fw::gtk::testing::iconify("main"); }));
              ASSERT_TRUE(iconified(app, true));
              ASSERT_FALSE(host.ask("activate").contains("error"));
              EXPECT_TRUE(iconified(app, false)) << "the window stayed minimised";

              offer(app, "1.4.0");
              EXPECT_FALSE(host.ask(R"(wait-layout ["Update to 1.4.0","Show","Quit"])").contains("error"));
              EXPECT_FALSE(host.ask("wait-label \u2191").contains("error"));
              EXPECT_EQ(host.ask("wait-badge 1")["count-visible"], true);
              EXPECT_EQ(host.ask("props")["ToolTip"], "Update to 1.4.0");
            }),
            0);
}

TEST(TrayShell, AWatcherThatStartsLateStillGetsTheItem) {
  Scratch scratch;
  quiet_engine(scratch);
  EXPECT_EQ(run_shell([](App app) {
              ASSERT_TRUE(wait_on_main(app, [app] { return app.tray("main").has_value(); }));
              FakeTrayHost host;
              EXPECT_FALSE(host.ask("wait-item").contains("error"));
              EXPECT_EQ(host.ask("layout"), (Json::array({"Show", "Quit"})));
            }),
            0);
}

// The two starts of the language check, each its own process with the same data folder.
TEST(TrayShellRestart, FirstStartChoosesTurkishInTheEnginesPage) {
  Scratch engine_data;
  ::setenv("MEKADO_DESKTOP_SIDECAR", MEKADO_DEMO_ENGINE, 1);
  ::unsetenv("MEKADO_DESKTOP_NODE");
  ::setenv("MEKADO_ENGINE_DATA_DIR", engine_data.path.c_str(), 1);
  EXPECT_EQ(run_shell(choose_turkish_in_the_engine_page), 0);
}

TEST(TrayShellRestart, SecondStartShowsTheMenuInTurkish) {
  Scratch scratch;
  quiet_engine(scratch);
  FakeTrayHost host;
  ASSERT_EQ(host.ask("wait-watcher"), (Json{{"watcher", true}}));
  EXPECT_EQ(
      run_shell([&](App app) {
        ASSERT_FALSE(host.ask("wait-item").contains("error"));
        EXPECT_FALSE(host.ask(R"(wait-layout ["Göster","Çık"])").contains("error"));
        offer(app, "1.4.0");
        EXPECT_FALSE(host.ask(R"(wait-layout ["1.4.0 sürümüne güncelle","Göster","Çık"])").contains("error"));
      }),
      0);
}

TEST(TrayShell, TheEnginesLanguageCookieMakesTheNextTrayTurkish) {
  Scratch data_home;
  ASSERT_EQ(run_tests_in_child("TrayShellRestart.FirstStartChoosesTurkishInTheEnginesPage", data_home.path),
            0);
  EXPECT_EQ(run_tests_in_child("TrayShellRestart.SecondStartShowsTheMenuInTurkish", data_home.path), 0);
}

}  // namespace
}  // namespace mekado::test
