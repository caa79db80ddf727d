/*
 * Tests refresh_update_item, which turns an offered update into the tray's first menu entry, an
 * up-arrow title, a matching tooltip and a badge on the main window. The WithTray fixture builds
 * the tray first and clears the recorded calls, so only the refresh's own effects remain. Its
 * refresh helper drains the main loop queue so those effects show at once. The tests vary the
 * language, whether the main window exists and which fake operations fail.
 */
#include "tray/update_item.hpp"

#include <gtest/gtest.h>

#include "tests/tray/tray_fixture.hpp"
#include "tray/tray_setup.hpp"

namespace mekado::tray {
namespace {

using Lines = std::vector<std::string>;

struct WithTray : ::testing::Test {
  testing::TrayApp t;
  void SetUp() override {
    t.off_main([&] { setup_tray(t.app()); });
    std::lock_guard lock(t.fake.state->mutex);
    // Setup's own calls are dropped, so a test expecting no calls sees only what the refresh did.
    t.fake.state->calls.clear();
  }
  void refresh() {
    refresh_update_item(t.app());
    // The refresh may queue its work for the main loop; drain applies it before the test checks.
    t.fake.state->drain();
  }
};

TEST_F(WithTray, WithoutAnOfferNothingChanges) {
  refresh();
  EXPECT_TRUE(t.fake.state->calls_copy().empty());
  EXPECT_EQ(t.fake.state->tray_menu("main"), (Lines{"show Show", "quit Quit"}));
}

// An empty lang falls back to English. The tooltip equals the update entry's label without its id,
// and the badge shows "1". The stored tray_item is the menu entry with id "update".
TEST_F(WithTray, AnOfferBecomesTheFirstItemTheArrowTheTooltipAndTheBadge) {
  struct Case {
    const char* lang;
    Lines menu;
  } cases[] = {
      {"en", {"update Update to 1.4.0", "show Show", "quit Quit"}},
      {"", {"update Update to 1.4.0", "show Show", "quit Quit"}},
      {"tr",
       {"update 1.4.0 s\u00fcr\u00fcm\u00fcne g\u00fcncelle", "show G\u00f6ster", "quit \u00c7\u0131k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // The fixture is reused across cases, yet each menu has exactly one update entry, so every
    // refresh replaces the menu rather than adding to it.
    t.updates().lang.set(c.lang);
    t.offer("1.4.0");
    refresh();
    EXPECT_EQ(t.fake.state->tray_menu("main"), c.menu);
    auto tray = t.fake.state->tray("main");
    EXPECT_EQ(tray->title, "\u2191");
    EXPECT_EQ(tray->tooltip, c.menu.front().substr(std::string("update ").size()));
    EXPECT_EQ(t.fake.state->badges["main"], "1");
    auto item = t.updates().tray_item.get();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id(), "update");
  }
}

// Without a main window the badge is skipped, while the title and stored item are still set.
TEST_F(WithTray, WithoutTheMainWindowTheBadgeIsLeftAlone) {
  {
    std::lock_guard lock(t.fake.state->mutex);
    t.fake.state->windows.clear();
  }
  t.offer("1.4.0");
  refresh();
  EXPECT_FALSE(t.fake.state->badges.contains("main"));
  EXPECT_EQ(t.fake.state->tray("main")->title, "\u2191");
  EXPECT_TRUE(t.updates().tray_item.get());
}

// A failure while making the item or setting the menu is logged under "[updater]" and leaves
// everything as setup made it. The menu, title, tooltip and badge are unchanged, and no item is
// stored.
TEST_F(WithTray, AMenuThatCannotBeMadeOrSetKeepsEverythingAsItWas) {
  for (const char* failing : {"menu_item", "tray_menu"}) {
    SCOPED_TRACE(failing);
    t.fake.state->failing = {failing};
    t.offer("1.4.0");
    ::testing::internal::CaptureStderr();
    refresh();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("[updater] tepsi girdisi eklenemedi: ") + failing + " failed\n");
    EXPECT_EQ(t.fake.state->tray_menu("main"), (Lines{"show Show", "quit Quit"}));
    auto tray = t.fake.state->tray("main");
    EXPECT_FALSE(tray->title);
    EXPECT_EQ(tray->tooltip, "Mekado");
    EXPECT_FALSE(t.fake.state->badges.contains("main"));
    EXPECT_FALSE(t.updates().tray_item.get());
  }
}

// Failures to set the title, tooltip or badge are not logged and do not stop the menu entry or the
// stored item.
TEST_F(WithTray, TitleTooltipOrBadgeFailuresDoNotStopTheRest) {
  t.fake.state->failing = {"tray_title", "tray_tooltip", "badge"};
  t.offer("1.4.0");
  ::testing::internal::CaptureStderr();
  refresh();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(t.fake.state->tray_menu("main").front(), "update Update to 1.4.0");
  EXPECT_TRUE(t.updates().tray_item.get());
}

// Each refresh makes a new item. set_text on the older one still succeeds, but only the current
// item's text reaches the menu.
TEST_F(WithTray, OnlyTheCurrentMenusItemShowsARelabel) {
  t.offer("1.4.0");
  refresh();
  auto first = *t.updates().tray_item.get();
  refresh();
  auto current = *t.updates().tray_item.get();
  ASSERT_TRUE(first.set_text("stale"));
  ASSERT_TRUE(current.set_text("Downloading\u2026 5%"));
  EXPECT_EQ(t.fake.state->tray_menu("main").front(), "update Downloading\u2026 5%");
}

// A refresh from another thread is only queued. The menu keeps its two lines until drain runs it.
TEST_F(WithTray, ARefreshFromAnotherThreadIsAppliedOnTheMainThread) {
  t.offer("2.0.0");
  std::thread([&] { refresh_update_item(t.app()); }).join();
  EXPECT_TRUE(t.fake.state->tray_menu("main").size() == 2u);  // queued, not yet applied
  t.fake.state->drain();
  EXPECT_EQ(t.fake.state->tray_menu("main").front(), "update Update to 2.0.0");
}

// Nothing is recorded while lang is empty. After two refreshes in "tr", notified_version holds
// "1.4.0".
TEST_F(WithTray, TheUpdateIsAnnouncedOnceAndOnlyInTheTraysLanguage) {
  t.offer("1.4.0");
  t.updates().lang.set("");
  refresh();
  EXPECT_FALSE(t.updates().notified_version.get());
  t.updates().lang.set("tr");
  refresh();
  refresh();
  EXPECT_EQ(t.updates().notified_version.get(), "1.4.0");
}

// Without setup_tray there is no tray, so the refresh makes no calls and stores no item.
TEST(RefreshUpdateItem, WithoutATrayDoesNothing) {
  testing::TrayApp t;
  t.offer("1.4.0");
  refresh_update_item(t.app());
  t.fake.state->drain();
  EXPECT_TRUE(t.fake.state->calls_copy().empty());
  EXPECT_FALSE(t.updates().tray_item.get());
}

}  // namespace
}  // namespace mekado::tray
