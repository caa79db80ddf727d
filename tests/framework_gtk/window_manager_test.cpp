// With a window manager: an iconified window comes back, focused, through each way the shell has.
#include "framework/gtk/testing_hooks.hpp"
#include "harness.hpp"

namespace mekado::test {
namespace {

namespace hooks = fw::gtk::testing;

bool window_state(App app, std::function<bool(const hooks::State&)> wanted) {
  return wait_on_main(app, [wanted] {
    auto now = hooks::state("main");
    return now && wanted(*now);
  });
}

TEST(WindowManager, ShowUnminimizeAndFocusRestoreAnIconifiedWindowAndFocusIt) {
  struct Case {
    const char* name;
    std::function<fw::Status(const fw::Window&)> restore;
  };
  const std::vector<Case> cases = {
      {"unminimize", [](const fw::Window& w) { return w.unminimize(); }},
      {"set_focus", [](const fw::Window& w) { return w.set_focus(); }},
      {"show, unminimize, set_focus",
       [](const fw::Window& w) -> fw::Status {
         if (auto shown = w.show(); !shown) return shown;
         if (auto restored = w.unminimize(); !restored) return restored;
         return w.set_focus();
       }},
  };
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window_state(app, [](const hooks::State& s) { return s.active; }))
        << "never focused at start";
    for (const auto& one : cases) {
      ASSERT_TRUE(app.run_on_main<void>([] { return hooks::iconify("main"); }));
      ASSERT_TRUE(window_state(app, [](const hooks::State& s) { return s.iconified; })) << one.name;
      ASSERT_TRUE(one.restore(*window)) << one.name;
      EXPECT_TRUE(window_state(app, [](const hooks::State& s) {
        return !s.iconified && s.visible && s.active && s.view_focused;
      })) << one.name;
    }
  });
}

}  // namespace
}  // namespace mekado::test
