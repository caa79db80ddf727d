/*
 * Tests bundle_for_executable. An executable under the components "Contents" and then "MacOS" maps
 * to the folder above "Contents", and any other executable maps to its own folder.
 */
#include <string>

#include <gtest/gtest.h>

#include "framework/updater/bundle_install.hpp"

namespace mekado::fw::updater {
namespace {

// Only the exact names "Contents" and "MacOS" count, adjacent and in that order.
// "/opt/Contents/lib/MacOS" and "/opt/MacOS/Contents" therefore fall back to the executable's own
// folder.
TEST(BundleForExecutable, MacLayoutsNameTheFolderTwoAboveAndOthersTheExecutablesOwnFolder) {
  const struct {
    std::string executable;
    std::string bundle;
  } cases[] = {
      {"/Applications/Mekado.app/Contents/MacOS/mekado-desktop", "/Applications/Mekado.app"},
      {"/Users/a/Apps/Mekado.app/Contents/MacOS/mekado-desktop", "/Users/a/Apps/Mekado.app"},
      {"/usr/lib/mekado/mekado-desktop", "/usr/lib/mekado"},
      {"/home/a/.local/lib/mekado/mekado-desktop", "/home/a/.local/lib/mekado"},
      // Only the whole components Contents and MacOS, one after the other, make the layout.
      {"/opt/MyContents/MacOS/mekado-desktop", "/opt/MyContents/MacOS"},
      {"/opt/Contents/MacOSX/mekado-desktop", "/opt/Contents/MacOSX"},
      {"/opt/MacOS/Contents/mekado-desktop", "/opt/MacOS/Contents"},
      {"/opt/Contents/lib/MacOS/mekado-desktop", "/opt/Contents/lib/MacOS"},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_for_executable(c.executable), c.bundle) << c.executable;
}

}  // namespace
}  // namespace mekado::fw::updater
