// With a window manager: an iconified window comes back, focused, through each way the shell has.
#include "framework/gtk/testing_hooks.hpp"
#include "harness.hpp"
#include "shell/main_window.hpp"

namespace mekado::test {
namespace {

namespace hooks = fw::gtk::testing;

// Polls the hooks' view of window "main" on the main thread; a window with no state counts as not
// matching.
bool window_state(App app, std::function<bool(const hooks::State&)> wanted) {
  return wait_on_main(app, [wanted] {
    auto now = hooks::state("main");
    return now && wanted(*now);
  });
}

// Each case iconifies the window, waits until it is iconified, restores it its own way, then
// requires it visible, active, not iconified and with the view focused.
TEST(WindowManager, ShowUnminimizeAndFocusRestoreAnIconifiedWindowAndFocusIt) {
  struct Case {
    const char* name;
    std::function<fw::Status(const fw::Window&)> restore;
  };
  const std::vector<Case> cases = {
      {"unminimize", [](const fw::Window& w) { return w.unminimize(); }},
      {"set_focus", [](const fw::Window& w) { return w.set_focus(); }},
      {"show_main_window",
       [](const fw::Window& w) -> fw::Status {
         // The function answers no status, so the empty Status leaves the outcome to the
         // window-state check.
         shell::show_main_window(w.app());
         return {};
       }},
  };
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window_state(app, [](const hooks::State& s) { return s.active; }))
        << "never focused at start";
    for (const auto& one : cases) {
      // Iconifying runs on the main thread, through the hooks.
      ASSERT_TRUE(app.run_on_main<void>([] { return hooks::iconify("main"); }));
      ASSERT_TRUE(window_state(app, [](const hooks::State& s) { return s.iconified; })) << one.name;
      ASSERT_TRUE(one.restore(*window)) << one.name;
      EXPECT_TRUE(window_state(app, [](const hooks::State& s) {
        return !s.iconified && s.visible && s.active && s.view_focused;
      })) << one.name;
    }
  });
}

TEST(WindowManager, ShowMainWindowAfterTheWindowIsGoneDoesNothing) {
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    // The window is closed through the hook, and the test waits until the hooks no longer report
    // any state for it.
    ASSERT_TRUE(app.run_on_main<void>([] { return hooks::close("main"); }));
    ASSERT_TRUE(wait_on_main(app, [] { return !hooks::state("main"); }));
    shell::show_main_window(app);
    EXPECT_FALSE(app.window("main").has_value());
    // value_or(true) turns a failed run_on_main into a failure here rather than a pass.
    EXPECT_FALSE(app.run_on_main<bool>([]() -> fw::Result<bool> { return hooks::state("main").has_value(); })
                     .value_or(true));
  });
}

}  // namespace
}  // namespace mekado::test
