/*
 * Runs start_sidecar through the engine fixture with small shell scripts as the engine, each
 * reporting what it saw in one exit message that the shell turns into a failure broadcast.
 * Successful launches are checked for the script argument, working directory, inherited
 * descriptors and environment. Failing launches form a parameterized table whose arrange step sets
 * files and environment overrides first; start_sidecar must then return the failure itself, with
 * no engine registered and nothing broadcast.
 */
#include "sidecar/launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/sidecar/engine_fixture.hpp"

namespace mekado::sidecar {
namespace {

using testing::EngineTest;

// What an engine script reports about itself, through the one channel the shell reads.
std::string reported_detail(const std::vector<std::string>& failures) {
  if (failures.empty()) return "<nothing>";
  return fw::Json::parse(failures.front())["detail"].get<std::string>();
}

class Launch : public EngineTest {
 protected:
  // Starts the engine and waits for its one report; answers the report's detail.
  std::string run_and_report() {
    auto started = start_sidecar(app());
    EXPECT_TRUE(started) << (started ? "" : std::string(code_text(started.error().code)));
    // The script's exit message arrives as a failure broadcast, so waiting for the first one waits
    // for the report.
    EXPECT_TRUE(pump_until([&] { return !failures().empty(); }));
    return reported_detail(failures());
  }
};

TEST_F(Launch, TheEngineGetsTheScriptAsItsOnlyArgumentAndTheShellsWorkingDirectory) {
  // $0 is the script the shell was given and $# counts the arguments after it, so 0 and the script
  // path show the script was the only argument.
  engine(R"(printf '{"event":"exit","detail":"%s|%s|%s"}\n' "$#" "$0" "$PWD")");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(run_and_report(), "0|" + (dir / "engine.sh").string() + "|" + cwd);
}

TEST_F(Launch, TheEngineInheritsOnlyItsStandardStreams) {
  // A descriptor left open without close-on-exec, as a careless library might.
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  engine(R"sh(printf '{"event":"exit","detail":"%s %s %s %s"}\n' \
      "$([ -e /proc/$$/fd/0 ] && echo in)" "$([ -e /proc/$$/fd/1 ] && echo out)" \
      "$([ -e /proc/$$/fd/2 ] && echo err)" "$([ -e /proc/$$/fd/57 ] && echo leaked)")sh");
  // The empty fourth field, hence the trailing space, shows descriptor 57 was absent in the
  // engine.
  EXPECT_EQ(run_and_report(), "in out err ");
  ::close(leaked);
}

TEST_F(Launch, WithoutAResourcesFolderTheEngineIsNotToldOfOne) {
  ::setenv("MEKADO_DESKTOP_RESOURCES_UNRELATED", "x", 1);
  // The dash form prints unset only when the variable is not set at all, so an empty value would
  // show differently.
  engine(R"(printf '{"event":"exit","detail":"%s"}\n' "${MEKADO_DESKTOP_RESOURCES-unset}")");
  EXPECT_EQ(run_and_report(), "unset");
}

TEST_F(Launch, TheResourcesFolderIsHandedToTheEngine) {
  // The script sits where a bundle keeps it; only the runtime is overridden.
  std::filesystem::create_directories(dir / "res" / "sidecar");
  std::ofstream(dir / "res" / "sidecar" / "sidecar.js")
      << R"(printf '{"event":"exit","detail":"%s"}\n' "$MEKADO_DESKTOP_RESOURCES")"
      << "\n";
  ::setenv("MEKADO_DESKTOP_NODE", "/bin/sh", 1);
  ::setenv("MEKADO_DESKTOP_RESOURCES", (dir / "res").c_str(), 1);
  EXPECT_EQ(run_and_report(), (dir / "res").string());
}

TEST_F(Launch, TheEngineIsRegisteredBeforeStartSidecarReturns) {
  // exec cat keeps the engine alive, reading its input, while registration is checked.
  engine("exec cat");
  ASSERT_TRUE(start_sidecar(app()));
  EXPECT_TRUE(engine_registered());
}

struct LaunchFailure {
  const char* name;
  std::function<void(const std::filesystem::path& dir)> arrange;
  FailureCode code;
  std::function<std::string(const std::filesystem::path& dir)> detail;
};

// Cases print as their names in test listings.
void PrintTo(const LaunchFailure& c, std::ostream* out) { *out << c.name; }

class LaunchFails : public EngineTest, public ::testing::WithParamInterface<LaunchFailure> {};

TEST_P(LaunchFails, WithItsCodeAndDetailAndNothingRegistered) {
  GetParam().arrange(dir);
  auto started = start_sidecar(app());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), (Failure{GetParam().code, GetParam().detail(dir)}));
  EXPECT_FALSE(engine_registered());
  // A short pump lets any late broadcast show up before checking that none came.
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(failures().empty()) << "the caller reports it";
}

// Runtime cases need an existing script so the launch gets past the script check to the runtime.
void write_script(const std::filesystem::path& dir) {
  std::ofstream(dir / "engine.sh") << "exit 0\n";
  ::setenv("MEKADO_DESKTOP_SIDECAR", (dir / "engine.sh").c_str(), 1);
}

// The script is checked first, so a missing script reports NotBuilt even with a missing runtime;
// runtime failures report Spawn with the system's error text.
const LaunchFailure launch_failures[] = {
    {"ScriptMissingIsLookedAtBeforeTheRuntime",
     [](auto& d) {
       ::setenv("MEKADO_DESKTOP_SIDECAR", (d / "none.js").c_str(), 1);
       ::setenv("MEKADO_DESKTOP_NODE", (d / "no-node").c_str(), 1);
     },
     FailureCode::NotBuilt, [](auto& d) { return (d / "none.js").string(); }},
    {"ResourcesFolderWithoutTheEngine", [](auto& d) { ::setenv("MEKADO_DESKTOP_RESOURCES", d.c_str(), 1); },
     FailureCode::NotBuilt, [](auto& d) { return (d / "sidecar" / "sidecar.js").string(); }},
    {"EmptyResourcesFolderIsRelative", [](auto&) { ::setenv("MEKADO_DESKTOP_RESOURCES", "", 1); },
     FailureCode::NotBuilt, [](auto&) { return std::string("sidecar/sidecar.js"); }},
    {"RuntimeMissing",
     [](auto& d) {
       write_script(d);
       ::setenv("MEKADO_DESKTOP_NODE", (d / "no-node").c_str(), 1);
     },
     FailureCode::Spawn, [](auto&) { return std::string("No such file or directory"); }},
    {"RuntimeEmpty",
     [](auto& d) {
       write_script(d);
       ::setenv("MEKADO_DESKTOP_NODE", "", 1);
     },
     FailureCode::Spawn, [](auto&) { return std::string("No such file or directory"); }},
    {"RuntimeNotExecutable",
     [](auto& d) {
       write_script(d);
       // The file has a shebang line, but mode 0644 gives no execute bit, so starting it fails
       // with permission denied.
       std::ofstream(d / "node") << "#!/bin/sh\n";
       ::chmod((d / "node").c_str(), 0644);
       ::setenv("MEKADO_DESKTOP_NODE", (d / "node").c_str(), 1);
     },
     FailureCode::Spawn, [](auto&) { return std::string("Permission denied"); }},
};

INSTANTIATE_TEST_SUITE_P(Engine, LaunchFails, ::testing::ValuesIn(launch_failures),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace mekado::sidecar
