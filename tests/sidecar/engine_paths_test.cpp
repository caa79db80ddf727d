/*
 * Checks how the engine's resources folder, script and runtime are resolved from environment
 * overrides, the bundle resources folder and the manifest folder, how those overrides are read,
 * and how entry existence is judged. The Folders fixture builds bundle layouts under one mkdtemp
 * root that its destructor removes whole. The table test passes every case through
 * resolve_engine_paths with the same manifest folder and compares all three fields, naming the
 * case on failure.
 */
#include "sidecar/engine_paths.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace mekado::sidecar {
namespace {

namespace fs = std::filesystem;

// A bundle's resources folder with the engine script, and another with the shipped runtime too.
struct Folders : ::testing::Test {
  fs::path root;
  fs::path with_script;
  fs::path with_runtime;
  fs::path empty;

  Folders() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is kept in a writable string
    // whose buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "mekado-paths-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    with_script = root / "a";
    with_runtime = root / "b";
    empty = root / "c";
    // Both bundle folders get an empty sidecar/sidecar.js, which is enough for resolution to find
    // the script there.
    for (auto& folder : {with_script, with_runtime}) {
      fs::create_directories(folder / "sidecar");
      std::ofstream(folder / "sidecar" / "sidecar.js") << "";
    }
    // Only with_runtime carries node/node, which is what makes the bundled runtime be expected
    // instead of the bare name node.
    fs::create_directories(with_runtime / "node");
    std::ofstream(with_runtime / "node" / "node") << "";
    fs::create_directories(empty);
  }
  ~Folders() override { fs::remove_all(root); }
};

TEST_F(Folders, ResolveInTheirOrder) {
  // Every fall-back case expects the script under the manifest folder's parent:
  // /src/apps/desktop/shell gives /src/apps/desktop/dist/sidecar.js.
  const std::string manifest = "/src/apps/desktop/shell";
  const std::string dev_script = "/src/apps/desktop/dist/sidecar.js";
  struct Case {
    const char* name;
    EngineOverrides overrides;
    std::optional<std::string> resource_dir;
    EnginePaths expected;
  } cases[] = {
      {"NothingAtAll", {}, std::nullopt, {std::nullopt, dev_script, "node"}},
      {"BundleWithScript",
       {},
       with_script.string(),
       {with_script.string(), (with_script / "sidecar/sidecar.js").string(), "node"}},
      {"BundleWithRuntime",
       {},
       with_runtime.string(),
       {with_runtime.string(), (with_runtime / "sidecar/sidecar.js").string(),
        (with_runtime / "node/node").string()}},
      {"BundleWithoutScriptFallsBack", {}, empty.string(), {std::nullopt, dev_script, "node"}},
      {"VerbatimPrefixIsDropped",
       {},
       "\\\\?\\" + with_script.string(),
       {with_script.string(), (with_script / "sidecar/sidecar.js").string(), "node"}},
      {"VerbatimUncPrefixIsKept",
       {},
       "\\\\?\\UNC\\" + with_script.string(),
       {std::nullopt, dev_script, "node"}},
      {"ResourcesOverrideIsNotChecked",
       {.resources = empty.string()},
       with_runtime.string(),
       {empty.string(), (empty / "sidecar/sidecar.js").string(), "node"}},
      {"EmptyResourcesOverrideIsRelative",
       {.resources = ""},
       std::nullopt,
       {"", "sidecar/sidecar.js", "node"}},
      {"ScriptOverrideKeepsTheBundle",
       {.script = "/elsewhere/engine.js"},
       with_runtime.string(),
       {with_runtime.string(), "/elsewhere/engine.js", (with_runtime / "node/node").string()}},
      {"RuntimeOverride",
       {.runtime = "/opt/node"},
       with_runtime.string(),
       {with_runtime.string(), (with_runtime / "sidecar/sidecar.js").string(), "/opt/node"}},
      {"EmptyRuntimeOverrideCountsAsSet", {.runtime = ""}, std::nullopt, {std::nullopt, dev_script, ""}},
  };
  for (const auto& c : cases) {
    auto paths = resolve_engine_paths(c.overrides, c.resource_dir, manifest);
    ASSERT_TRUE(paths) << c.name;
    EXPECT_EQ(paths->resources, c.expected.resources) << c.name;
    EXPECT_EQ(paths->script, c.expected.script) << c.name;
    EXPECT_EQ(paths->runtime, c.expected.runtime) << c.name;
  }
}

// The root folder has no parent to take the development script from, so resolution returns an
// error text instead of paths.
TEST(EnginePaths, AManifestFolderWithoutAParentIsFatal) {
  auto paths = resolve_engine_paths({}, std::nullopt, "/");
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error(), "apps/desktop bulunamadi");
}

TEST(EngineOverrides, AValueThatIsNotUtf8CountsAsUnset) {
  ::setenv("MEKADO_DESKTOP_RESOURCES", "/r", 1);
  ::setenv("MEKADO_DESKTOP_SIDECAR", "/bad/\xff.js", 1);
  ::setenv("MEKADO_DESKTOP_NODE", "", 1);
  auto overrides = read_engine_overrides();
  EXPECT_EQ(overrides.resources, "/r");
  EXPECT_EQ(overrides.script, std::nullopt);
  EXPECT_EQ(overrides.runtime, "");
  // The variables are process-wide, so they are removed before the test ends, and the last check
  // sees an unset variable read as nullopt.
  for (const char* name : {"MEKADO_DESKTOP_RESOURCES", "MEKADO_DESKTOP_SIDECAR", "MEKADO_DESKTOP_NODE"})
    ::unsetenv(name);
  EXPECT_EQ(read_engine_overrides().resources, std::nullopt);
}

TEST(EntryExists, CountsADanglingLink) {
  // The process id keeps the link name apart from other runs sharing the temporary folder.
  const auto link = fs::temp_directory_path() / ("mekado-dangling-" + std::to_string(::getpid()));
  fs::create_symlink("/nonexistent/target", link);
  // The link's target is missing, so entry_exists must count the link itself rather than follow
  // it; once the link is removed it counts as gone.
  EXPECT_TRUE(entry_exists(link.string()));
  fs::remove(link);
  EXPECT_FALSE(entry_exists(link.string()));
}

}  // namespace
}  // namespace mekado::sidecar
