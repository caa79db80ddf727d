/*
 * Checks that a freshly built UpdateState holds no pending update, marker directory, tray item or
 * language, and no install running.
 */
#include "updates/update_state.hpp"

#include <gtest/gtest.h>

namespace mekado::updates {
namespace {

TEST(UpdateState, StartsEmpty) {
  UpdateState state;
  EXPECT_FALSE(state.pending.get());
  EXPECT_FALSE(state.marker_dir.get());
  EXPECT_FALSE(state.tray_item.get());
  EXPECT_EQ(state.lang.get(), "");
  EXPECT_FALSE(state.installing.load());
}

}  // namespace
}  // namespace mekado::updates
