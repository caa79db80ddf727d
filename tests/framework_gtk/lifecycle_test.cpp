// The loop's life: work posted before, during and after it, and the end a signal brings.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "harness.hpp"

namespace mekado::test {
namespace {

TEST(Lifecycle, WorkPostedBeforeTheLoopRunsAndWorkPostedAfterItEndsIsDropped) {
  std::atomic<bool> early_ran{false};
  std::atomic<bool> early_on_main{false};
  std::optional<fw::Result<int>> from_worker;
  auto outcome = run_app(
      [&](App app) {
        // Called from the worker, run_on_main blocks until the closure has run on the main thread
        // and answers its result.
        from_worker = app.run_on_main<int>([app]() -> fw::Result<int> {
          if (!app.on_main_thread()) return fw::fail("not on the main thread");
          return 42;
        });
      },
      {.before_run = [&](App app) {
        // Posted before fw::run starts; the test expects it still to run, on the main thread, once
        // the loop begins.
        ASSERT_TRUE(app.post([&, app] {
          early_on_main = app.on_main_thread();
          early_ran = true;
        }));
      }});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(early_ran);
  EXPECT_TRUE(early_on_main);
  ASSERT_TRUE(from_worker.has_value());
  EXPECT_EQ(*from_worker, 42);

  ASSERT_TRUE(outcome.app);
  App app = *outcome.app;
  // The shared_ptr's use count shows whether the refused closure was destroyed at once or kept
  // somewhere.
  auto token = std::make_shared<int>(0);
  EXPECT_FALSE(app.post([token] {}));
  EXPECT_EQ(token.use_count(), 1) << "the refused closure was kept";
  fw::Result<bool> late;
  // A fresh thread asks after the loop ended: the call must fail instead of waiting forever.
  std::thread([&] { late = app.run_on_main<bool>([]() -> fw::Result<bool> { return true; }); }).join();
  EXPECT_FALSE(late);
  // Once the loop has ended, exit refuses.
  EXPECT_FALSE(app.exit(3));
}

TEST(Lifecycle, SigtermDestroysTheWindowAndRunAnswersTheStatusTheHookGives) {
  std::mutex mutex;
  std::vector<fw::WindowEvent> events;
  // Filled in before_run because the window-event hook is given no App of its own to call exit on.
  std::optional<App> application;
  auto outcome = run_app(
      [](App app) {
        ASSERT_TRUE(wait_for_page(app, "main", start_url));
        // SIGTERM to this very process; the expected end is the window hook seeing Destroyed and
        // calling exit(7), so run answers 7.
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        // The hook ends the loop; until then, keep the scenario's own exit out of the way.
        for (int wait = 0; wait < 1000 && app.post([] {}); ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      },
      {.configure =
           [&](fw::Builder& builder) {
             builder.on_window_event([&](fw::Window window, fw::WindowEvent event) {
               std::lock_guard lock(mutex);
               events.push_back(event);
               if (event == fw::WindowEvent::Destroyed) {
                 EXPECT_EQ(window.label(), "main");
                 EXPECT_FALSE(window.url()) << "a destroyed window still answers";
                 // This exit(7) must succeed; a scenario exit(0) that came first would leave 0 as
                 // the status.
                 EXPECT_TRUE(application->exit(7));
               }
             });
           },
       .before_run = [&](App app) { application = app; }});
  EXPECT_EQ(outcome.status, 7);
  std::lock_guard lock(mutex);
  EXPECT_NE(std::find(events.begin(), events.end(), fw::WindowEvent::Destroyed), events.end());
}

}  // namespace
}  // namespace mekado::test
