#pragma once
// An App on the fake backend; the test thread is its main thread and drains its queue by hand.
#include <gtest/gtest.h>

#include "framework/testing/fake_backend.hpp"

namespace mekado::fw::testing {

struct FakeApp {
  std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
  std::optional<App> app;

  explicit FakeApp(Builder builder = {}, Context context = minimal_context()) {
    auto built = builder.build(std::move(context), std::make_unique<FakeBackend>(state));
    if (!built) throw std::runtime_error(built.error());
    app = *built;
    // The windows of the configuration exist before anything else runs, as with the real backend.
    std::lock_guard lock(state->mutex);
    state->windows["main"] = {};
  }
};

}  // namespace mekado::fw::testing
