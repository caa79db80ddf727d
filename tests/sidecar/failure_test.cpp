/*
 * Checks how a Failure is written as JSON and how show_failure reports it through the engine
 * fixture. A shown failure becomes the pending one in the recovery state, replacing any earlier
 * one, and is also emitted as an event carrying its JSON. Emitted events are only seen after
 * fake.state is drained.
 */
#include "sidecar/failure.hpp"

#include <gtest/gtest.h>

#include "tests/sidecar/engine_fixture.hpp"

namespace mekado::sidecar {
namespace {

// Members come code first, then detail; a missing detail is written as null and an empty one as an
// empty string, while quotes and line breaks are escaped.
TEST(FailureJson, HasBothMembersInOrderWithNullForNoDetail) {
  struct Case {
    Failure failure;
    const char* json;
  } cases[] = {
      {{FailureCode::Stdout, std::nullopt}, R"({"code":"stdout","detail":null})"},
      {{FailureCode::NotBuilt, "/a/b.js"}, R"({"code":"not-built","detail":"/a/b.js"})"},
      {{FailureCode::Protocol, "bad — \"x\"\nline"}, R"({"code":"protocol","detail":"bad — \"x\"\nline"})"},
      {{FailureCode::NotInstalled, ""}, R"({"code":"not-installed","detail":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.failure).dump(), c.json);
}

TEST(FailureJson, EveryCodeHasItsText) {
  const std::pair<FailureCode, const char*> codes[] = {
      {FailureCode::NotBuilt, "not-built"},
      {FailureCode::Spawn, "spawn"},
      {FailureCode::Stdout, "stdout"},
      {FailureCode::Protocol, "protocol"},
      {FailureCode::BadUrl, "bad-url"},
      {FailureCode::Navigate, "navigate"},
      {FailureCode::ServerExited, "server-exited"},
      {FailureCode::ServerLost, "server-lost"},
      {FailureCode::Timeout, "timeout"},
      {FailureCode::Unknown, "unknown"},
      {FailureCode::NotInstalled, "not-installed"},
  };
  for (auto [code, text] : codes) EXPECT_EQ(code_text(code), text);
}

using ShowFailure = testing::EngineTest;

TEST_F(ShowFailure, EveryFailureIsBroadcastAndTheNewestStaysPending) {
  show_failure(app(), {FailureCode::Spawn, "No such file or directory"});
  show_failure(app(), {FailureCode::Stdout, std::nullopt});
  // The newest failure is already pending before anything is drained.
  EXPECT_EQ(recovery().pending_failure.get(), (Failure{FailureCode::Stdout, std::nullopt}));
  fake.state->drain();
  // Both emits arrive in the order shown, though only the second stays pending.
  EXPECT_EQ(failures(), (std::vector<std::string>{R"({"code":"spawn","detail":"No such file or directory"})",
                                                  R"({"code":"stdout","detail":null})"}));
  EXPECT_EQ(recovery().pending_failure.get(), recovery().pending_failure.get()) << "reading does not clear";
}

TEST_F(ShowFailure, AFailureTheBroadcastCannotCarryIsStillPending) {
  // With emit made to fail, the failure must still end up pending.
  fake.state->failing = {"emit"};
  show_failure(app(), {FailureCode::Timeout, "slow"});
  fake.state->drain();
  EXPECT_EQ(recovery().pending_failure.get(), (Failure{FailureCode::Timeout, "slow"}));
}

TEST_F(ShowFailure, ADetailThatIsNotUtf8IsKeptButNotBroadcast) {
  show_failure(app(), {FailureCode::NotBuilt, "/a/\xff"});
  fake.state->drain();
  // The raw byte stays in the pending detail, yet no event is seen.
  EXPECT_EQ(recovery().pending_failure.get()->detail, "/a/\xff");
  EXPECT_TRUE(failures().empty());
}

TEST_F(ShowFailure, NativeListenersHearIt) {
  std::vector<fw::Json> heard;
  app().listen(std::string(failed_event), [&](const fw::Json& payload) { heard.push_back(payload); });
  // Shown from another thread, the failure still reaches a listener registered on failed_event,
  // exactly once, after the drain.
  std::thread([&] { show_failure(app(), {FailureCode::ServerLost, "exit status: 1"}); }).join();
  fake.state->drain();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].dump(), R"({"code":"server-lost","detail":"exit status: 1"})");
}

}  // namespace
}  // namespace mekado::sidecar
