// The configured window as a person first sees it, and the window operations the shell relies on.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "framework/gtk/backend.hpp"
#include "framework/gtk/testing_hooks.hpp"
#include "harness.hpp"

namespace mekado::test {
namespace {

namespace hooks = fw::gtk::testing;

// Runs hooks::geometry through run_on_main because the hooks read window state on the main thread;
// the label is captured by copy, so the lambda keeps its own string whenever it runs.
fw::Result<hooks::Geometry> geometry_of(App app, const std::string& label) {
  return app.run_on_main<hooks::Geometry>([label] { return hooks::geometry(label); });
}

// Checks one launch against the configuration: start page, title, visibility, size, centred
// position, and the minimum size when a smaller one is asked for.
TEST(MainWindow, HasTheConfiguredTitleSizeAndPlaceAndShowsTheStartPage) {
  auto outcome = run_app([](App app) {
    // Waits for the start page first, so the URL, the page content and the window state read below
    // are settled.
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    auto window = app.window("main");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->url(), std::string(start_url));
    // The marker element's text shows the start page's content actually loaded, not only that the
    // URL was set.
    EXPECT_EQ(page_value(app, "main", "return document.getElementById('marker').textContent;"),
              Json("mekado-e2e-start"));

    // Title and visibility come from the toolkit's own state, not from the framework's handle.
    auto state = app.run_on_main<hooks::State>([] { return hooks::state("main"); });
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->title, "Mekado");
    EXPECT_TRUE(state->visible);

    // The screen's geometry is the reference for centring, since the work area need not start at
    // 0,0.
    auto screen = app.run_on_main<hooks::Geometry>([] { return hooks::screen(); });
    ASSERT_TRUE(screen) << screen.error();
    auto placed = geometry_of(app, "main");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->width, 1280);
    EXPECT_EQ(placed->height, 840);
    // Centring is the screen origin plus half the spare room, with integer division: a screen at x
    // 0 and 1920 wide gives 0 + (1920 - 1280) / 2 = 320.
    EXPECT_EQ(placed->x, screen->x + (screen->width - 1280) / 2);
    EXPECT_EQ(placed->y, screen->y + (screen->height - 840) / 2);

    // Asked for less than the minimum, the window stops at the minimum.
    ASSERT_TRUE(app.run_on_main<void>([] { return hooks::resize("main", 500, 300); }));
    // The resize is applied asynchronously, so this polls on the main thread until the width has
    // moved off 1280; reading the geometry straight away could still report the old size.
    ASSERT_TRUE(wait_on_main(app, [] {
      auto now = hooks::geometry("main");
      return now && now->width != 1280;
    }));
    auto shrunk = geometry_of(app, "main");
    ASSERT_TRUE(shrunk);
    // 500x300 is below the minimum, so the window stops at 960x600 in both dimensions.
    EXPECT_EQ(shrunk->width, 960);
    EXPECT_EQ(shrunk->height, 600);
  });
  // A status of 0 means the app shut down normally after the body ran.
  EXPECT_EQ(outcome.status, 0);
}

TEST(MainWindow, RefusesAddressesThatAreNotValid) {
  run_app([](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    // Each is refused for a different reason: no scheme, an unterminated IPv6 host, an empty
    // string, and a relative path.
    for (const char* text : {"not a uri", "http://[::1", "", "index.html"}) {
      auto navigated = window->navigate(text);
      EXPECT_FALSE(navigated) << "\"" << text << "\" was taken";
    }
    // Refused navigations must leave the page where it was.
    EXPECT_EQ(window->url(), std::string(start_url));
  });
}

TEST(MainWindow, OperationsOnAClosedWindowAnswerErrors) {
  // The event callback may run on another thread than the test body, so pushes are guarded; the
  // vector is read only after run_app has returned.
  std::vector<fw::WindowEvent> events;
  std::mutex events_mutex;
  auto outcome = run_app(
      [&](App app) {
        ASSERT_TRUE(wait_for_page(app, "main", start_url));
        auto window = app.window("main");
        ASSERT_TRUE(window);
        // Closing through the hook goes the way a user's close does, which is why CloseRequested
        // and Destroyed are expected below.
        ASSERT_TRUE(app.run_on_main<void>([] { return hooks::close("main"); }));
        // The second operand checks again after the wait, so the assertion also holds when the
        // window is gone by then even though the wait reported failure.
        ASSERT_TRUE(wait_on_main(app, [app] { return !app.window("main").has_value(); }) ||
                    !app.window("main").has_value());

        // The handle taken before the close still exists as an object; each operation on it must
        // answer an error status rather than act or crash.
        std::vector<std::pair<const char*, fw::Status>> answers = {
            {"show", window->show()},
            {"unminimize", window->unminimize()},
            {"set_focus", window->set_focus()},
            {"navigate", window->navigate(start_url)},
        };
        for (const auto& [operation, answer] : answers) EXPECT_FALSE(answer) << operation << " succeeded";
        EXPECT_FALSE(window->url());
        EXPECT_FALSE(window->cookies_for_blocking("http://127.0.0.1/"));
        EXPECT_FALSE(evaluate(app, "main", "return 1;"));
        // Emitting an app-wide event does not depend on any window, so it still succeeds after the
        // only one is gone.
        EXPECT_TRUE(app.emit("after-close", Json::object()));
      },
      {.configure = [&](fw::Builder& builder) {
        // Every window event is recorded; the filtering happens after run_app ends.
        builder.on_window_event([&](fw::Window, fw::WindowEvent event) {
          std::lock_guard lock(events_mutex);
          events.push_back(event);
        });
      }});
  EXPECT_EQ(outcome.status, 0);
  // Only the closing events are compared, so focus or resize events in between do not matter;
  // exactly one of each is expected, and in this order.
  std::vector<fw::WindowEvent> ends;
  for (auto event : events)
    if (event == fw::WindowEvent::CloseRequested || event == fw::WindowEvent::Destroyed)
      ends.push_back(event);
  EXPECT_EQ(ends, (std::vector{fw::WindowEvent::CloseRequested, fw::WindowEvent::Destroyed}));
}

// The backend guards itself too, whatever the core checks first.
TEST(Backend, OperationsOnAWindowThatWasNeverCreatedAnswerErrors) {
  // A backend made on its own, with no core in front of it and no window ever created.
  auto backend = fw::gtk::make_backend("dev.mekado.e2e");
  EXPECT_FALSE(backend->has_window("main"));
  std::vector<std::pair<const char*, fw::Status>> answers = {
      {"show", backend->window_show("main")},
      {"unminimize", backend->window_unminimize("main")},
      {"focus", backend->window_focus("main")},
      {"navigate", backend->window_navigate("main", start_url)},
      {"exit", backend->exit(0)},
  };
  for (const auto& [operation, answer] : answers) EXPECT_FALSE(answer) << operation << " succeeded";
  EXPECT_FALSE(backend->window_url("main"));
  std::optional<fw::Result<std::vector<fw::Cookie>>> cookies;
  // The cookie lookup answers through a callback; for a missing window it must call back before
  // returning, which the next line checks.
  backend->window_cookies("main", "http://127.0.0.1/", [&](auto answer) { cookies = std::move(answer); });
  ASSERT_TRUE(cookies.has_value()) << "the error was not answered at once";
  EXPECT_FALSE(*cookies);
}

TEST(Backend, KeepsItsDataUnderTheUserDataFolderAndADevelopmentBuildHasNoResources) {
  // The harness is expected to set XDG_DATA_HOME; the data folder is that path with the
  // application identifier appended.
  std::string data_home = std::getenv("XDG_DATA_HOME");
  auto outcome = run_app([&](App app) {
    EXPECT_EQ(app.data_dir(), data_home + "/dev.mekado.e2e");
    EXPECT_TRUE(std::filesystem::is_directory(app.data_dir()));
    // A development build has no resource folder, so the answer is nullopt rather than an empty
    // path.
    EXPECT_EQ(app.resource_dir(), std::nullopt);
  });
  EXPECT_EQ(outcome.status, 0);
  // A bare backend computes the same data folder without a running app.
  EXPECT_EQ(fw::gtk::make_backend("dev.mekado.e2e")->data_dir(), data_home + "/dev.mekado.e2e");
}

}  // namespace
}  // namespace mekado::test
