/*
 * Tests setup_tray, on_menu_item and on_icon_event against the TrayApp fixture, whose fake state
 * holds the trays, menus, badges and windows the code makes, and records each call the app asks
 * for. Each test builds a fresh TrayApp and arranges the fake, for example with a locale cookie,
 * fewer windows, failing operations or an offered update. It then runs the code under test and
 * inspects the fake's tray, its menu lines and the call list. Menu lines read as "id label". The
 * language picked during setup is read back from the updates state's lang, which the update item
 * code also follows.
 */
#include "tray/tray_setup.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "sidecar/sidecar_process.hpp"
#include "tests/support/child.hpp"
#include "tests/tray/tray_fixture.hpp"
#include "tray/update_item.hpp"

namespace mekado::tray {
namespace {

using testing::TrayApp;
using Lines = std::vector<std::string>;

// The table shows how the language is chosen. Only an exact "tr" cookie with a main window present
// gives the Turkish labels. An uppercase "TR", no cookie, an unreadable cookie store and a missing
// main window all fall back to "en". Every case also checks the fixed tooltip, that the tray has
// no title and that a left click does not open its menu.
TEST(SetupTray, BuildsShowAndQuitInTheLanguageOfTheEnginePages) {
  struct Case {
    const char* name;
    std::function<void(TrayApp&)> arrange;
    const char* lang;
    Lines menu;
  } cases[] = {
      {"Turkish cookie",
       [](TrayApp& t) { t.set_locale_cookie("tr"); },
       "tr",
       {"show G\u00f6ster", "quit \u00c7\u0131k"}},
      {"English cookie", [](TrayApp& t) { t.set_locale_cookie("en"); }, "en", {"show Show", "quit Quit"}},
      {"no cookie", [](TrayApp&) {}, "en", {"show Show", "quit Quit"}},
      {"unsupported cookie", [](TrayApp& t) { t.set_locale_cookie("TR"); }, "en", {"show Show", "quit Quit"}},
      {"cookies cannot be read",
       [](TrayApp& t) {
         // The fake state is shared with code that may run on other threads, so its fields are
         // changed under its mutex.
         std::lock_guard lock(t.fake.state->mutex);
         t.fake.state->cookies = fw::fail("no cookie store");
       },
       "en",
       {"show Show", "quit Quit"}},
      {"no main window",
       [](TrayApp& t) {
         t.set_locale_cookie("tr");
         std::lock_guard lock(t.fake.state->mutex);
         // The cookie still says "tr", yet this case expects English, so the cookie only counts
         // while a main window exists.
         t.fake.state->windows.clear();
       },
       "en",
       {"show Show", "quit Quit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayApp t;
    c.arrange(t);
    // setup_tray is called away from the main thread, and its build is handed to the main loop;
    // the gone-loop test below depends on that hand-off.
    t.off_main([&] { setup_tray(t.app()); });
    EXPECT_EQ(t.updates().lang.get(), c.lang);
    EXPECT_EQ(t.fake.state->tray_menu("main"), c.menu);
    auto tray = t.fake.state->tray("main");
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip, "Mekado");
    EXPECT_FALSE(tray->title);
    EXPECT_FALSE(tray->menu_on_left_click);
  }
}

// Only the configuration from context_with_icon gives the tray an icon. It is 32 pixels wide with
// 4 bytes per pixel, so 32 × 32 × 4 = 4096 bytes of RGBA. Without that configuration the tray has
// no icon at all.
TEST(SetupTray, UsesTheDefaultWindowIconWhenTheConfigurationHasOne) {
  TrayApp with_icon(testing::context_with_icon());
  with_icon.off_main([&] { setup_tray(with_icon.app()); });
  auto icon = with_icon.fake.state->tray("main")->icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);

  TrayApp without;
  without.off_main([&] { setup_tray(without.app()); });
  EXPECT_FALSE(without.fake.state->tray("main")->icon);
}

// Each named fake operation fails in turn. The build error goes to stderr after the "[tray]"
// prefix, using the fake's "<name> failed" text. No tray is left registered, and no update item is
// made even though an update was offered.
TEST(SetupTray, AFailedBuildIsLoggedAndLeavesNoTray) {
  for (const char* failing : {"tray_build", "menu_item"}) {
    SCOPED_TRACE(failing);
    TrayApp t;
    t.fake.state->failing = {failing};
    t.offer("1.4.0");
    ::testing::internal::CaptureStderr();
    t.off_main([&] { setup_tray(t.app()); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("[tray] kurulamadi: ") + failing + " failed\n");
    EXPECT_FALSE(t.fake.state->tray("main"));
    EXPECT_FALSE(t.updates().tray_item.get());
  }
}

// Once end_loop has run, nothing can be handed to the main loop. The tray build and the update
// item refresh each log that separately, yet lang has already been set to "en".
TEST(SetupTray, AGoneMainLoopIsLoggedForTheBuildAndForTheRefresh) {
  TrayApp t;
  t.offer("1.4.0");
  t.fake.state->end_loop();
  ::testing::internal::CaptureStderr();
  std::thread([&] { setup_tray(t.app()); }).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tray] ana is parcacigina donulemedi: the event loop has ended\n"
            "[updater] tepsi icin ana is parcacigina donulemedi: the event loop has ended\n");
  EXPECT_EQ(t.updates().lang.get(), "en");
}

// An update offered before setup is kept in the updates state. The refresh before setup finds no
// tray, and setup then puts the update entry first, labelled in the language it chose.
TEST(SetupTray, AnUpdateFoundBeforeTheBuildAppearsInTheFinishedTrayInItsLanguage) {
  TrayApp t;
  t.set_locale_cookie("tr");
  t.offer("1.4.0");
  // The check's own refresh ran before the tray existed and did nothing.
  refresh_update_item(t.app());
  // drain runs what was queued for the main loop, so the check below sees all of the refresh's
  // effects.
  t.fake.state->drain();
  EXPECT_FALSE(t.fake.state->tray("main"));

  t.off_main([&] { setup_tray(t.app()); });
  EXPECT_EQ(t.fake.state->tray_menu("main"), (Lines{"update 1.4.0 s\u00fcr\u00fcm\u00fcne g\u00fcncelle",
                                                    "show G\u00f6ster", "quit \u00c7\u0131k"}));
}

// Only "show" and "quit" cause calls. "show" shows, unminimizes and focuses the main window in
// that order, and "quit" asks for exit 0. "update", an unknown id and the empty id do nothing, and
// none of them starts an install.
TEST(MenuItem, EachIdentifierDoesItsOwnThing) {
  struct Case {
    const char* item;
    Lines calls;
  } cases[] = {
      {"show", {"show main", "unminimize main", "focus main"}},
      {"quit", {"exit 0"}},
      {"update", {}},
      {"other", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    TrayApp t;
    on_menu_item(t.app(), c.item);
    EXPECT_EQ(t.fake.state->calls_copy(), c.calls);
    EXPECT_FALSE(t.updates().installing.load());
  }
}

// The engine is a real child process running cat, stored in the SidecarProcess state. Quit must
// stop and reap it before asking to exit, so its pid is gone by the time on_menu_item returns.
TEST(MenuItem, QuitStopsTheEngineBeforeTheApplicationExits) {
  TrayApp t;
  auto child = mekado::testing::spawn_with_input({"cat"});
  const pid_t pid = child.pid();
  t.app().state<sidecar::SidecarProcess>().child.set(std::move(child));
  on_menu_item(t.app(), "quit");
  EXPECT_FALSE(mekado::testing::process_exists(pid));  // stopped and reaped before exit was asked for
  EXPECT_EQ(t.fake.state->calls_copy(), (Lines{"exit 0"}));
}

// The menu click and the icon click both go through the handlers setup_tray installed. The
// default-constructed icon event also shows the window, so "show main" is recorded twice.
TEST(MenuItem, TheTraysHandlersAreTheShells) {
  TrayApp t;
  t.off_main([&] { setup_tray(t.app()); });
  t.fake.state->click_menu("main", "show");
  t.fake.state->click_icon("main", {});
  auto calls = t.fake.state->calls_copy();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "show main"), 2);
}

// Of the kinds, buttons and states tried, only a click with the left button released shows the
// window. Any recorded call counts as showing.
TEST(IconEvent, OnlyALeftClickReleasedOnTheIconShowsTheWindow) {
  using K = fw::TrayIconEventKind;
  using B = fw::MouseButton;
  using S = fw::MouseButtonState;
  struct Case {
    fw::TrayIconEvent event;
    bool shows;
  } cases[] = {
      {{K::Click, B::Left, S::Up}, true},        {{K::Click, B::Left, S::Down}, false},
      {{K::Click, B::Right, S::Up}, false},      {{K::Click, B::Middle, S::Up}, false},
      {{K::DoubleClick, B::Left, S::Up}, false}, {{K::Enter, B::Left, S::Up}, false},
      {{K::Move, B::Left, S::Up}, false},        {{K::Leave, B::Left, S::Up}, false},
  };
  for (const auto& c : cases) {
    // The trace packs kind, button and state into decimal digits. For example, kind 1, button 0
    // and state 1 give 101.
    SCOPED_TRACE(static_cast<int>(c.event.kind) * 100 + static_cast<int>(c.event.button) * 10 +
                 static_cast<int>(c.event.state));
    TrayApp t;
    // The handler gets a Tray handle for "main" built from the app's core, so it runs without
    // setup_tray having made a tray.
    on_icon_event(fw::Tray(t.app().core(), "main"), c.event);
    EXPECT_EQ(!t.fake.state->calls_copy().empty(), c.shows);
  }
}

}  // namespace
}  // namespace mekado::tray
