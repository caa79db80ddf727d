/*
 * Tests the application core through FakeApp, where the test thread is the main thread and queued
 * work runs only when the test calls drain on the shared fake state. The cases cover typed records
 * shared by every App copy, posting and run_on_main across threads, the background runtime and its
 * stop, event delivery to pages and native listeners, and window operations including blocking
 * cookie reads. Cross-thread cases poll a future and drain between polls, since nothing queued
 * runs by itself; end_loop ends the loop, after which queued and newly posted work is dropped.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/framework/fake_app.hpp"

namespace mekado::fw {
namespace {

using testing::FakeApp;

// Two distinct record types, so the test can show that each registered type gets its own record
// and that writing one leaves the other at its default.
struct Counter {
  int value = 0;
};
struct Other {
  std::string text = "empty";
};

TEST(SharedRecords, AreReachedByTypeAndSharedByEveryCopy) {
  Builder builder;
  builder.manage<Counter>().manage<Other>();
  FakeApp fake(std::move(builder));
  // Copying App shares the records instead of duplicating them: the 7 written through the copy is
  // read back through the original.
  App copy = *fake.app;
  copy.state<Counter>().value = 7;
  EXPECT_EQ(fake.app->state<Counter>().value, 7);
  EXPECT_EQ(fake.app->state<Other>().text, "empty");
}

// The block runs in a child process; registering Counter a second time must abort there with a
// message containing "registered twice".
TEST(SharedRecordsDeathTest, SecondRegistrationOfATypeEndsTheProcess) {
  EXPECT_DEATH(
      {
        Builder builder;
        builder.manage<Counter>().manage<Counter>();
      },
      "registered twice");
}

TEST(SharedRecordsDeathTest, AskingForAnUnregisteredTypeEndsTheProcess) {
  FakeApp fake;
  // The default Builder managed no types, so looking up Counter aborts with a message containing
  // "never registered".
  EXPECT_DEATH((void)fake.app->state<Counter>(), "never registered");
}

TEST(MainThread, PostedWorkRunsOnTheMainThreadInOrder) {
  FakeApp fake;
  std::vector<int> seen;
  // post only queues the closure and returns true; the worker finishes all three posts without
  // anything running.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fake.app->post([&seen, i] { seen.push_back(i); }));
  });
  worker.join();
  // Joined but not drained, so seen is still empty; drain then reports 3 jobs and runs them in
  // post order 0, 1, 2.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(fake.state->drain(), 3u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(MainThread, PostFailsOnceTheLoopIsGone) {
  FakeApp fake;
  // Once the loop has ended, post returns false and drops the closure, so the later drain has
  // nothing of it to run.
  fake.state->end_loop();
  bool ran = false;
  auto posted = fake.app->post([&] { ran = true; });
  EXPECT_FALSE(posted);
  fake.state->drain();
  EXPECT_FALSE(ran);
}

TEST(MainThread, RunOnMainFromAWorkerWaitsForTheAnswer) {
  FakeApp fake;
  auto answer = std::async(std::launch::async, [&] {
    return fake.app->run_on_main<std::thread::id>(
        []() -> Result<std::thread::id> { return std::this_thread::get_id(); });
  });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) fake.state->drain();
  auto id = answer.get();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, std::this_thread::get_id());
}

TEST(MainThread, RunOnMainReturnsAnErrorWhenTheLoopDropsTheWork) {
  FakeApp fake;
  auto answer = std::async(std::launch::async,
                           [&] { return fake.app->run_on_main<int>([]() -> Result<int> { return 1; }); });
  // Wait until the request is queued, then end the loop without running it.
  for (;;) {
    // The lock is held only per check, so the worker can take the mutex to enqueue; leaving only
    // once the queue is non-empty makes end_loop drop an already queued request.
    std::lock_guard lock(fake.state->mutex);
    if (!fake.state->queue.empty()) break;
  }
  fake.state->end_loop();
  // The dropped request wakes the waiting worker with an error instead of leaving it blocked.
  auto got = answer.get();
  EXPECT_FALSE(got);
}

TEST(MainThread, RunOnMainOnTheMainThreadRunsAtOnce) {
  FakeApp fake;
  // Called on the main thread, run_on_main runs the function at once; no drain happens, yet the
  // answer 5 is already there.
  auto got = fake.app->run_on_main<int>([]() -> Result<int> { return 5; });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 5);
}

TEST(Runtime, IsCreatedOnFirstUseAndRunsTasksOffTheMainThread) {
  FakeApp fake;
  std::promise<std::thread::id> ran_on;
  // The first runtime() call creates the runtime; the task reports its own thread id, which must
  // differ from the test thread's.
  ASSERT_TRUE(fake.app->runtime().spawn([&] { ran_on.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

TEST(Runtime, TakesNothingAfterTheApplicationCleanedUp) {
  FakeApp fake;
  // After cleanup_before_exit, spawn refuses new tasks and returns false.
  fake.app->cleanup_before_exit();
  EXPECT_FALSE(fake.app->runtime().spawn([] {}));
}

TEST(Runtime, ABlockedTaskDoesNotHoldUpStop) {
  // A runtime built directly, with one task parked on a shared future that is only released after
  // stop.
  Runtime runtime(2);
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE(runtime.spawn([released] { released.wait(); }));
  runtime.stop();  // must return although a task still runs
  // Releasing after stop means a stop that waited for the task would hang the test here; releasing
  // also lets the parked task end.
  release.set_value();
}

TEST(Events, ReachPagesThenNativeListenersUntilUnlistened) {
  FakeApp fake;
  std::vector<std::string> order;
  // The native listener records how many page emits the backend had logged when it ran; "pages so
  // far: 1" shows pages are told first.
  auto id = fake.app->listen("sidecar://failed", [&](const Json& payload) {
    order.push_back("native " + payload.dump());
    order.push_back("pages so far: " + std::to_string(fake.state->calls_copy().size()));
  });
  // Registered on another name; it must never fire.
  fake.app->listen("other", [&](const Json&) { order.push_back("wrong listener"); });
  ASSERT_TRUE(fake.app->emit("sidecar://failed", Json{{"code", "spawn"}}));
  EXPECT_EQ(fake.state->calls_copy(),
            (std::vector<std::string>{R"(emit sidecar://failed {"code":"spawn"})"}));
  EXPECT_EQ(order, (std::vector<std::string>{R"(native {"code":"spawn"})", "pages so far: 1"}));

  // After unlisten, a second emit with a null payload adds nothing, so order keeps the two entries
  // of the first emit.
  fake.app->unlisten(id);
  ASSERT_TRUE(fake.app->emit("sidecar://failed", nullptr));
  EXPECT_EQ(order.size(), 2u);
}

TEST(Events, EmittedFromAWorkerAreDeliveredOnTheMainThread) {
  FakeApp fake;
  std::thread::id delivered_on;
  fake.app->listen("e", [&](const Json&) { delivered_on = std::this_thread::get_id(); });
  // emit from a worker succeeds but delivers nothing until the main thread drains, so the listener
  // then runs on the test thread.
  std::thread([&] { ASSERT_TRUE(fake.app->emit("e", 1)); }).join();
  fake.state->drain();
  EXPECT_EQ(delivered_on, std::this_thread::get_id());
}

TEST(Windows, OperationsOnAMissingWindowAnswerErrors) {
  FakeApp fake;
  // FakeApp creates only "main"; a Window built directly for "other" answers errors to show, url
  // and navigate, and the backend records no call.
  EXPECT_FALSE(fake.app->window("other").has_value());
  Window gone(fake.app->core(), "other");
  EXPECT_FALSE(gone.show());
  EXPECT_FALSE(gone.url());
  EXPECT_FALSE(gone.navigate("http://127.0.0.1:1/"));
  EXPECT_TRUE(fake.state->calls_copy().empty());
}

TEST(Windows, CookiesCannotBeWaitedForOnTheMainThread) {
  FakeApp fake;
  // Waiting needs the main thread to drain the request, so on the main thread the call is refused
  // with an error that names it.
  auto cookies = fake.app->window("main")->cookies_for_blocking("http://127.0.0.1");
  ASSERT_FALSE(cookies);
  EXPECT_NE(cookies.error().find("main thread"), std::string::npos);
}

TEST(Windows, CookiesWaitedForFromAWorkerComeFromTheWebView) {
  FakeApp fake;
  // The fake backend answers cookie requests with the cookies set in its state, here one cookie
  // whose value is "tr".
  fake.state->cookies = std::vector<Cookie>{{"NEXT_LOCALE", "tr", "127.0.0.1", "/"}};
  auto window = *fake.app->window("main");
  auto answer =
      std::async(std::launch::async, [&] { return window.cookies_for_blocking("http://127.0.0.1"); });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) fake.state->drain();
  auto cookies = answer.get();
  ASSERT_TRUE(cookies);
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].value, "tr");
}

TEST(Windows, CookiesWaitedForWhenTheLoopEndsAnswerAnError) {
  FakeApp fake;
  auto window = *fake.app->window("main");
  // The loop ends before the worker asks, so its request is dropped and the wait ends with an
  // error without any drain.
  fake.state->end_loop();
  auto cookies =
      std::async(std::launch::async, [&] { return window.cookies_for_blocking("http://127.0.0.1"); }).get();
  EXPECT_FALSE(cookies);
}

}  // namespace
}  // namespace mekado::fw
