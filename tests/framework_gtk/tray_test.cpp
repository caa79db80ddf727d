// The tray on the real backend, seen from a stand-in status-notifier watcher and host on the private
// session bus of the test (tests/support/fake_tray_host.py): registration, the item's properties, the
// menu over dbusmenu, icon clicks and the launcher badge.
#include <array>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "fake_tray_host.hpp"
#include "harness.hpp"

namespace mekado::test {
namespace {

using fw::Json;

// Two pixels, each byte different, so a swapped channel shows.
constexpr std::array<unsigned char, 8> icon_rgba = {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd};

// What the handlers saw, touched on the main thread only.
struct Seen {
  std::vector<std::string> menu_ids;
  std::vector<fw::TrayIconEvent> icon_events;
};

fw::MenuItem make_item(App app, const std::string& id, const std::string& text) {
  auto item = app.menu_item({.id = id, .text = text});
  EXPECT_TRUE(item) << item.error();
  return *item;
}

// Builds the tray "main" on the main thread with a Show and a Quit item; answers the build's outcome.
struct Built {
  fw::Status status;
  std::vector<fw::MenuItem> items;
};
Built build_tray(App app, Seen& seen) {
  auto built = app.run_on_main<Built>([app, &seen]() -> fw::Result<Built> {
    std::vector<fw::MenuItem> items = {make_item(app, "show", "Show"), make_item(app, "quit", "Quit")};
    auto tray = app.build_tray({
        .id = "main",
        .menu = {.items = items},
        .tooltip = "Mekado is running",
        .title = "3 new",
        .icon = fw::Icon{.width = 2, .height = 1, .rgba = icon_rgba},
        .on_menu = [&seen](App, const std::string& id) { seen.menu_ids.push_back(id); },
        .on_icon = [&seen](fw::Tray, const fw::TrayIconEvent& event) { seen.icon_events.push_back(event); },
    });
    if (!tray) return Built{.status = fw::fail(tray.error()), .items = {}};
    return Built{.status = {}, .items = items};
  });
  return built ? *built : Built{.status = fw::fail(built.error()), .items = {}};
}

TEST(TrayOnTheBus, RegistersWithTheWatcherAndShowsItsIconTextsAndClicks) {
  FakeTrayHost host;
  ASSERT_EQ(host.ask("wait-watcher"), (Json{{"watcher", true}}));
  Seen seen;
  run_app([&](App app) {
    auto built = build_tray(app, seen);
    ASSERT_TRUE(built.status) << built.status.error();
    ASSERT_TRUE(host.ask("wait-item").contains("item"));

    Json props = host.ask("props");
    EXPECT_EQ(props["Id"], "main");
    EXPECT_EQ(props["Title"], "Mekado");
    EXPECT_EQ(props["Category"], "ApplicationStatus");
    EXPECT_EQ(props["Status"], "Active");
    EXPECT_EQ(props["ToolTip"], "Mekado is running");
    EXPECT_EQ(props["XAyatanaLabel"], "3 new");
    EXPECT_EQ(props["Menu"], "/MenuBar");
    EXPECT_EQ(props["ItemIsMenu"], false);
    // ARGB in network byte order: alpha first.
    EXPECT_EQ(props["IconPixmap"], Json::parse(R"([[2, 1, "44112233ddaabbcc"]])"));

    auto tray = app.tray("main");
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->set_title("4 new"));
    EXPECT_EQ(host.ask("wait-label 4 new"), (Json{{"label", "4 new"}}));
    ASSERT_TRUE(tray->set_tooltip(std::nullopt));
    ASSERT_TRUE(tray->set_title(std::nullopt));
    EXPECT_EQ(host.ask("wait-label "), (Json{{"label", ""}}));
    EXPECT_EQ(host.ask("props")["ToolTip"], "");

    EXPECT_EQ(host.ask("activate"), (Json{{"activated", true}}));
    EXPECT_EQ(host.ask("context-menu"), (Json{{"context-menu", true}}));
    EXPECT_TRUE(wait_on_main(app, [&seen] { return seen.icon_events.size() == 2; }));
    auto events = app.run_on_main<std::vector<fw::TrayIconEvent>>(
        [&seen]() -> fw::Result<std::vector<fw::TrayIconEvent>> { return seen.icon_events; });
    ASSERT_TRUE(events && events->size() == 2);
    for (const auto& event : *events) {
      EXPECT_EQ(event.kind, fw::TrayIconEventKind::Click);
      EXPECT_EQ(event.state, fw::MouseButtonState::Up);
    }
    EXPECT_EQ((*events)[0].button, fw::MouseButton::Left);
    EXPECT_EQ((*events)[1].button, fw::MouseButton::Right);
  });
}

TEST(TrayOnTheBus, MenuFollowsRelabelsAndReplacementsAndReportsClicks) {
  FakeTrayHost host;
  ASSERT_EQ(host.ask("wait-watcher"), (Json{{"watcher", true}}));
  Seen seen;
  run_app([&](App app) {
    auto built = build_tray(app, seen);
    ASSERT_TRUE(built.status) << built.status.error();
    ASSERT_TRUE(host.ask("wait-item").contains("item"));
    EXPECT_EQ(host.ask("layout"), Json::parse(R"(["Show", "Quit"])"));

    EXPECT_EQ(host.ask("click Quit"), (Json{{"clicked", "Quit"}}));
    EXPECT_TRUE(wait_on_main(app, [&seen] { return seen.menu_ids == std::vector<std::string>{"quit"}; }));

    const fw::MenuItem& show = built.items[0];
    ASSERT_TRUE(show.set_text("Open"));
    EXPECT_EQ(host.ask(R"(wait-layout ["Open", "Quit"])"), Json::parse(R"(["Open", "Quit"])"));

    // The new menu takes Quit again and leaves Show behind; relabelling Show then reaches nothing.
    auto about = app.run_on_main<fw::MenuItem>(
        [app]() -> fw::Result<fw::MenuItem> { return app.menu_item({.id = "about", .text = "About"}); });
    ASSERT_TRUE(about) << about.error();
    ASSERT_TRUE(app.tray("main")->set_menu({.items = {*about, built.items[1]}}));
    EXPECT_EQ(host.ask(R"(wait-layout ["About", "Quit"])"), Json::parse(R"(["About", "Quit"])"));
    ASSERT_TRUE(show.set_text("Ghost"));
    // A later change that is seen shows the earlier one was applied, and went nowhere.
    ASSERT_TRUE(about->set_text("About Mekado"));
    EXPECT_EQ(host.ask(R"(wait-layout ["About Mekado", "Quit"])"),
              Json::parse(R"(["About Mekado", "Quit"])"));

    EXPECT_EQ(host.ask("click About Mekado"), (Json{{"clicked", "About Mekado"}}));
    EXPECT_TRUE(wait_on_main(app, [&seen] {
      return seen.menu_ids == std::vector<std::string>{"quit", "about"};
    }));
  });
}

TEST(TrayOnTheBus, WithoutAWatcherSaysSoOnceAndRegistersWithEachWatcherThatAppears) {
  Seen seen;
  run_app([&](App app) {
    auto logged = app.run_on_main<std::string>([app, &seen]() -> fw::Result<std::string> {
      ::testing::internal::CaptureStderr();
      auto built = build_tray(app, seen);
      std::string log = ::testing::internal::GetCapturedStderr();
      if (!built.status) return fw::fail(built.status.error());
      return log;
    });
    ASSERT_TRUE(logged) << logged.error();
    const std::string line = "[tray] durum bildirim sunucusu yok; simge bir sunucu acildiginda gorunecek\n";
    auto first = logged->find(line);
    ASSERT_NE(first, std::string::npos) << *logged;
    EXPECT_EQ(logged->find(line, first + 1), std::string::npos) << *logged;

    // A watcher that starts later, and one that takes its place after it ended.
    for (int round = 0; round < 2; ++round) {
      FakeTrayHost host;
      Json item = host.ask("wait-item");
      ASSERT_TRUE(item.contains("item")) << item.dump();
      EXPECT_EQ(host.ask("props")["Id"], "main");
    }
  });
}

TEST(TrayOnTheBus, LauncherBadgeShowsACountAndHidesAgain) {
  FakeTrayHost host;
  ASSERT_EQ(host.ask("wait-watcher"), (Json{{"watcher", true}}));
  run_app([&](App app) {
    auto window = app.window("main");
    ASSERT_TRUE(window);
    EXPECT_EQ(host.ask("badge"), Json());

    ASSERT_TRUE(window->set_badge_label("1"));
    EXPECT_EQ(
        host.ask("wait-badge 1"),
        (Json{{"app_uri", "application://dev.mekado.e2e.desktop"}, {"count", 1}, {"count-visible", true}}));
    ASSERT_TRUE(window->set_badge_label(std::nullopt));
    EXPECT_EQ(
        host.ask("wait-badge 0"),
        (Json{{"app_uri", "application://dev.mekado.e2e.desktop"}, {"count", 0}, {"count-visible", false}}));
  });
}

// Runs only in a child process of the test below: the session bus address is read once per process.
TEST(TrayWithoutABus, DISABLED_BuildAndBadgeFailWithTheReason) {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mekado-bus", TRUE);
  Seen seen;
  run_app([&](App app) {
    auto built = build_tray(app, seen);
    ASSERT_FALSE(built.status);
    EXPECT_NE(built.status.error().find("session bus"), std::string::npos) << built.status.error();
    EXPECT_FALSE(app.tray("main"));
    auto badge = app.run_on_main<bool>(
        [app]() -> fw::Result<bool> { return app.window("main")->set_badge_label("1").has_value(); });
    EXPECT_EQ(badge, false);
  });
}

TEST(TrayOnTheBus, WithoutASessionBusTheBuildAndTheBadgeFail) {
  EXPECT_EQ(run_tests_in_child("TrayWithoutABus.DISABLED_*", g_get_user_data_dir()), 0);
}

}  // namespace
}  // namespace mekado::test
