/*
 * Checks that platform_keys turns a target into two keys, os-arch-bundle kind first and then
 * os-arch, using a table of targets. It also checks that build_target describes a Linux bundle
 * and, on x86_64 builds, compares its keys with the expected pair.
 */
#include "framework/updater/platform_key.hpp"

#include <gtest/gtest.h>

namespace mekado::fw::updater {
namespace {

struct KeysCase {
  const char* label;
  Target target;
  std::vector<std::string> keys;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const KeysCase& each, std::ostream* os) { *os << each.label; }

class PlatformKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(PlatformKeys, TryTheBundleKindFirstThenWithoutIt) {
  EXPECT_EQ(platform_keys(GetParam().target), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlatformKeys,
    testing::Values(KeysCase{"macos", macos_target(), {"darwin-x86_64-app", "darwin-x86_64"}},
                    KeysCase{"linux",
                             {.os = "linux", .arch = "x86_64", .bundle_kind = "bundle"},
                             {"linux-x86_64-bundle", "linux-x86_64"}},
                    KeysCase{"linux arm",
                             {.os = "linux", .arch = "aarch64", .bundle_kind = "bundle"},
                             {"linux-aarch64-bundle", "linux-aarch64"}}));

TEST(BuildTarget, IsTheLinuxBundleOfThisMachine) {
  const Target target = build_target();
  EXPECT_EQ(target.os, "linux");
  EXPECT_EQ(target.bundle_kind, "bundle");
#if defined(__x86_64__)
  EXPECT_EQ(platform_keys(target), (std::vector<std::string>{"linux-x86_64-bundle", "linux-x86_64"}));
#endif
}

}  // namespace
}  // namespace mekado::fw::updater
