/*
 * Drives the sidecar supervisor against a real engine that is a shell script. Each test writes the
 * script with engine(), starts the sidecar, then runs the main loop with pump_until or pump_for.
 * It then checks three things: the failure texts reported, the window's navigations, and the
 * recovery records (pending failure, splash address, restart count). The groups cover engines that
 * end before they are ready, malformed protocol lines, handling of ready messages, recovery after
 * a ready engine is lost, and shutdown.
 */
#include "sidecar/supervisor.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "sidecar/launch.hpp"
#include "sidecar/restart_window.hpp"
#include "tests/sidecar/engine_fixture.hpp"

namespace mekado::sidecar {
namespace {

using testing::EngineTest;
using namespace std::chrono_literals;

// Expected entries are built with the fixture's own formatter, so the tables only state a code and
// an optional detail.
std::string failure(FailureCode code, std::optional<std::string> detail) {
  return EngineTest::failure_text(code, std::move(detail));
}

// Engines that end before they were ever ready: what is reported, and nothing else.
struct EndBeforeReady {
  const char* name;
  // Shell script the engine runs; what it prints and how it ends decides the case.
  const char* script;
  // Every failure text expected, in order; the test also waits until at least this many have
  // arrived.
  std::vector<std::string> reported;
};

// Cases print as their names in test listings.
void PrintTo(const EndBeforeReady& c, std::ostream* out) { *out << c.name; }

class EndsBeforeReady : public EngineTest, public ::testing::WithParamInterface<EndBeforeReady> {};

// Starts the case's engine and waits until it has ended and reported. It then checks that the
// report is exactly the table's list and that no navigation happened, since the engine never
// became ready.
TEST_P(EndsBeforeReady, ReportsWhatTheEngineSaidOrHowItEnded) {
  const auto& c = GetParam();
  engine(c.script);
  ASSERT_TRUE(start_sidecar(app()));
  // Both conditions are needed: waiting only for failures could compare before the process is
  // reaped, and waiting only for unregistration could compare before the report lands.
  ASSERT_TRUE(pump_until([&] { return !engine_registered() && failures().size() >= c.reported.size(); }));
  // The extra time gives any duplicate or late report a chance to show up before the exact
  // comparison.
  pump_for(150ms);  // nothing more may follow
  EXPECT_EQ(failures(), c.reported);
  EXPECT_TRUE(navigations().empty());
}

// Traced from the rows: with no message, the detail is the exit status, and a log path named
// earlier is appended after a newline, as in "signal: 9 (SIGKILL)\n/var/log/engine.log". A failed
// message with code "timeout" maps to Timeout, while a numeric or unrecognised code maps to
// Unknown and keeps only the log. An exit code of 3 becomes "exit 3" and a string code is quoted.
// A later exit message with no detail falls back to "exit status: 4".
const EndBeforeReady end_cases[] = {
    {"SilentExit", "exit 1", {failure(FailureCode::ServerExited, "exit status: 1")}},
    {"KilledAfterNamingItsLog",
     R"(printf '{"event":"starting","log":"/var/log/engine.log"}\n'; kill -9 $$)",
     {failure(FailureCode::ServerExited, "signal: 9 (SIGKILL)\n/var/log/engine.log")}},
    {"TimeoutThenEnd",
     R"(printf '{"event":"failed","code":"timeout","detail":"no port"}\n'; exit 1)",
     {failure(FailureCode::Timeout, "no port")}},
    {"ServerExitedWithDetailAndLog",
     R"(printf '{"event":"failed","code":"server-exited","detail":"boom","log":"/l"}\n'; exit 1)",
     {failure(FailureCode::ServerExited, "boom\n/l")}},
    {"FailedWithNumericCode",
     R"(printf '{"event":"failed","code":7,"log":"/l"}\n')",
     {failure(FailureCode::Unknown, "/l")}},
    {"FailedWithOtherCodeAndNothingElse",
     R"(printf '{"event":"failed","code":"disk"}\n')",
     {failure(FailureCode::Unknown, std::nullopt)}},
    {"ExitMessageText",
     R"(printf '{"event":"exit","detail":"port taken"}\n'; exit 2)",
     {failure(FailureCode::ServerExited, "port taken")}},
    {"ExitMessageNumber",
     R"(printf '{"event":"exit","code":3}\n'; exit 3)",
     {failure(FailureCode::ServerExited, "exit 3")}},
    {"ExitMessageString",
     R"(printf '{"event":"exit","code":"bye"}\n')",
     {failure(FailureCode::ServerExited, "exit \"bye\"")}},
    {"LastExitMessageWins",
     R"(printf '{"event":"exit","detail":"a"}\n{"event":"exit"}\n'; exit 4)",
     {failure(FailureCode::ServerExited, "exit status: 4")}},
    {"BlankAndCrlfLines",
     R"(printf '   \n\n{"event":"exit","detail":"crlf"}\r\n')",
     {failure(FailureCode::ServerExited, "crlf")}},
    {"ArrayForm",
     R"(printf '["exit",null,null,null,null,"from an array"]\n')",
     {failure(FailureCode::ServerExited, "from an array")}},
    {"LastLineWithoutLineFeed",
     R"(printf '{"event":"exit","detail":"tail"}')",
     {failure(FailureCode::ServerExited, "tail")}},
    {"UpperCaseReadyIsIgnored",
     R"(printf '{"event":"READY","url":"http://127.0.0.1:1/"}\n')",
     {failure(FailureCode::ServerExited, "exit status: 0")}},
    // Its output is gone but it runs on: it is asked to stop instead of being waited for forever.
    {"ClosesItsOutputButRunsOn",
     "exec cat >/dev/null",
     {failure(FailureCode::ServerExited, "exit status: 0")}},
    {"InstallRequestWithoutOfferChangesNothing",
     R"(printf '{"event":"install-update"}\n'; exit 5)",
     {failure(FailureCode::ServerExited, "exit status: 5")}},
    // Reading stops at the bad line; what came before still counts, what follows is never read.
    {"InvalidUtf8EndsTheReading",
     R"(printf '{"event":"exit","detail":"before"}\n\377\n{"event":"exit","detail":"after"}\n'; sleep 0.2)",
     {failure(FailureCode::ServerExited, "before")}},
};

// The third argument turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Engine, EndsBeforeReady, ::testing::ValuesIn(end_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Five malformed lines: plain text, an object without an event, a duplicated key, a non-string
// event, and two values on one line. Each yields one Protocol failure, and the reader still
// reaches the final array-form exit message.
TEST_F(EngineTest, EveryBadLineIsOneProtocolFailureAndReadingGoesOn) {
  engine(
      R"(printf 'stray diagnostic\n{"url":"x"}\n{"event":"a","event":"b"}\n{"event":1}\n{} {}\n["exit",null,null,null,null,"done"]\n')");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !engine_registered() && failures().size() >= 5; }));
  pump_for(150ms);
  const auto log = ::testing::internal::GetCapturedStderr();
  const auto reported = failures();
  // Five protocol failures, each naming its line; the pending one stops "server-exited" at the end.
  ASSERT_EQ(reported.size(), 5u) << log;
  // Listed in output order; entry i must match the i-th reported failure.
  const char* lines[] = {"stray diagnostic", R"({"url":"x"})", R"({"event":"a","event":"b"})",
                         R"({"event":1})", "{} {}"};
  for (std::size_t i = 0; i < 5; ++i) {
    // Each reported failure is a JSON object carrying "code" and "detail".
    auto json = fw::Json::parse(reported[i]);
    EXPECT_EQ(json["code"], "protocol");
    const auto detail = json["detail"].get<std::string>();
    // The detail ends with the raw line after a " — " separator.
    EXPECT_TRUE(detail.ends_with(std::string(" — ") + lines[i])) << detail;
    // The separator is 5 bytes in UTF-8 (a space, a 3-byte dash, a space), so a detail longer than
    // line plus 5 proves some reader text comes before it.
    EXPECT_GT(detail.size(), std::string(lines[i]).size() + 5) << "the reader's own error text comes first";
    // Every bad line is also echoed to standard error with the prefix and a line feed.
    EXPECT_NE(log.find(std::string("[sidecar] ") + lines[i] + "\n"), std::string::npos);
  }
}

// A line of only spaces and a tab is not echoed, while the following line with an unrecognised
// event is, so the captured log holds exactly one line.
TEST_F(EngineTest, BlankLinesAreNotEchoed) {
  engine(R"(printf '  \t \n{"event":"other"}\n')");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !failures().empty(); }));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[sidecar] {\"event\":\"other\"}\n");
}

// --- ready -----------------------------------------------------------------------------------------

constexpr const char* ready_then_wait =
    R"(printf '{"event":"ready","url":"http://127.0.0.1:9/app"}\n'; cat >/dev/null)";

TEST_F(EngineTest, ReadyRecordsTheSplashPageThenShowsTheEngine) {
  engine(ready_then_wait);
  // Seeded so the test can see that the ready message clears it.
  recovery().pending_failure.set(Failure{FailureCode::Protocol, "earlier"});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !navigations().empty(); }));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:9/app"});
  // The log line text is fixed; only the address at its end varies.
  EXPECT_NE(log.find("[sidecar] acilis ekrani adresi: app://localhost/\n"), std::string::npos) << log;
  ASSERT_TRUE(recovery().splash_url.get());
  EXPECT_EQ(recovery().splash_url.get()->text, "app://localhost/");
  EXPECT_FALSE(recovery().pending_failure.get());
}

// With both fields present, the window goes to "open" and never to "url".
TEST_F(EngineTest, OpenTakesPrecedenceOverUrl) {
  engine(
      R"(printf '{"event":"ready","url":"http://127.0.0.1:9/","open":"http://127.0.0.1:9/welcome"}\n'; cat >/dev/null)");
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !navigations().empty(); }));
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:9/welcome"});
}

// "garbage" first makes a Protocol failure pending. The unparseable address then reports BadUrl
// and takes its place as the pending failure, and the window does not move.
TEST_F(EngineTest, AnAddressThatDoesNotParseIsBadUrlAndReplacesThePendingFailure) {
  engine(R"(printf 'garbage\n{"event":"ready","url":"not a url"}\n'; cat >/dev/null)");
  ASSERT_TRUE(start_sidecar(app()));
  // Two reports are expected: the protocol failure for "garbage", then the bad address.
  ASSERT_TRUE(pump_until([&] { return failures().size() >= 2; }));
  EXPECT_EQ(failures().back(), failure(FailureCode::BadUrl, "not a url"));
  EXPECT_EQ(recovery().pending_failure.get(), (Failure{FailureCode::BadUrl, "not a url"}));
  EXPECT_TRUE(navigations().empty());
}

TEST_F(EngineTest, ANavigationTheWindowRefusesIsReported) {
  engine(ready_then_wait);
  // Listing "navigate" makes the fake window fail that call. The report's code is that same word,
  // with the window's error as a non-empty detail.
  fake.state->failing = {"navigate"};
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !failures().empty(); }));
  auto json = fw::Json::parse(failures().front());
  EXPECT_EQ(json["code"], "navigate");
  EXPECT_FALSE(json["detail"].get<std::string>().empty());
}

// With no main window there is nothing to navigate, yet the ready message still marks the engine
// as started. Its exit then counts as a loss (ServerLost), not as ending before ready
// (ServerExited).
TEST_F(EngineTest, WithoutAMainWindowReadyStillCounts) {
  engine(R"(printf '{"event":"ready","url":"http://127.0.0.1:9/"}\n'; exit 1)");
  {
    std::lock_guard lock(fake.state->mutex);
    fake.state->windows.erase("main");
  }
  ::testing::internal::CaptureStderr();
  recovery().restarts.set({.count = restarts_allowed});  // this loss is the last one
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !failures().empty(); }));
  const auto log = ::testing::internal::GetCapturedStderr();
  // The loss is logged with its exit status in parentheses.
  EXPECT_NE(log.find("beklenmedik kapanis (exit status: 1)"), std::string::npos) << log;
  EXPECT_EQ(failures(), std::vector<std::string>{failure(FailureCode::ServerLost, "exit status: 1")});
  EXPECT_TRUE(navigations().empty());
}

// Where the window is when the first ready message arrives decides whether it is the splash page.
struct SplashCase {
  const char* name;
  // Address the fake main window reports before the first ready message.
  std::string current;
  // When set, reading the window's address fails through the fake's failing list.
  bool read_fails;
};

// Cases print as their names in test listings.
void PrintTo(const SplashCase& c, std::ostream* out) { *out << c.name; }

class SplashAddress : public EngineTest, public ::testing::WithParamInterface<SplashCase> {};

// In every case the engine page is still shown, but no splash address is kept. The cases are an
// engine page, about:blank, an empty address, and a failed read of an app address.
TEST_P(SplashAddress, IsNotRecordedFromAnEnginePageABlankPageOrAFailedRead) {
  {
    std::lock_guard lock(fake.state->mutex);
    // The fake's state is shared with the loop, so it is changed under its mutex.
    fake.state->windows["main"].url = GetParam().current;
    if (GetParam().read_fails) fake.state->failing = {"url"};
  }
  engine(ready_then_wait);
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !navigations().empty(); }));
  EXPECT_FALSE(recovery().splash_url.get());
}

INSTANTIATE_TEST_SUITE_P(Window, SplashAddress,
                         ::testing::Values(SplashCase{"EnginePage", "http://127.0.0.1:4000/x", false},
                                           SplashCase{"Blank", "about:blank", false},
                                           SplashCase{"NotAnAddress", "", false},
                                           SplashCase{"ReadFails", "app://localhost/", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- recovery --------------------------------------------------------------------------------------

// Every start of this engine adds a line to `starts`, says it is ready, and dies.
std::string crashing_engine(const std::filesystem::path& dir) {
  // Appends its process id to `starts` so the test can count launches. Its ready message names a
  // log, which later shows up in the loss detail.
  return "echo $$ >> " + (dir / "starts").string() +
         R"(; printf '{"event":"ready","url":"http://127.0.0.1:9/","log":"/tmp/e.log"}\n'; exit 1)";
}

std::size_t line_count(const std::filesystem::path& file) {
  std::ifstream in(file);
  // Counts line feeds; a file that cannot be opened gives an empty range and so 0.
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

TEST_F(EngineTest, ThirdLossWithinTheWindowIsFinal) {
  engine(crashing_engine(dir));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !failures().empty(); }));
  pump_for(150ms);
  const auto log = ::testing::internal::GetCapturedStderr();

  for (int count = 1; count <= 3; ++count) {
    // The detail keeps the log path after a newline inside the parentheses. The count over 2 is
    // printed even for the third loss, the one that is not retried.
    const auto line = "[sidecar] beklenmedik kapanis (exit status: 1\n/tmp/e.log) — deneme " +
                      std::to_string(count) + "/2\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_EQ(failures(),
            std::vector<std::string>{failure(FailureCode::ServerLost, "exit status: 1\n/tmp/e.log")});
  EXPECT_EQ(line_count(dir / "starts"), 3u) << "the first start and two restarts";
  const std::vector<std::string> there_and_back = {"http://127.0.0.1:9/", "app://localhost/",
                                                   "http://127.0.0.1:9/", "app://localhost/",
                                                   "http://127.0.0.1:9/", "app://localhost/"};
  EXPECT_EQ(navigations(), there_and_back);
  EXPECT_FALSE(engine_registered());
}

// The stored count of 2 is older than restart_window, so this loss counts as 1 and not 3. The
// engine is restarted and nothing is reported.
TEST_F(EngineTest, ALossLongAfterThePreviousOneStartsANewCount) {
  // The previous loss was counted just over the window ago, and it was already the second.
  recovery().restarts.set({.count = 2, .last = std::chrono::steady_clock::now() - restart_window - 1s});
  // The first run creates `again` and exits 1. The restart finds the file and replaces itself with
  // cat, so it keeps running.
  engine("echo $$ >> " + (dir / "starts").string() +
         R"(; printf '{"event":"ready","url":"http://127.0.0.1:9/"}\n'; [ -e )" + (dir / "again").string() +
         " ] && exec cat; touch " + (dir / "again").string() + "; exit 1");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return line_count(dir / "starts") == 2 && navigations().size() == 3; }));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("— deneme 1/2\n"), std::string::npos) << log;
  EXPECT_TRUE(failures().empty());
  EXPECT_EQ(recovery().restarts.get().count, 1u);
}

TEST_F(EngineTest, RecoveryWithoutARecordedSplashPageReturnsToTheAssetRoot) {
  {
    std::lock_guard lock(fake.state->mutex);
    fake.state->windows["main"].url = "about:blank";
  }
  recovery().restarts.set({.count = restarts_allowed});
  engine(R"(printf '{"event":"ready","url":"http://127.0.0.1:9/"}\n'; exit 1)");
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !failures().empty(); }));
  EXPECT_EQ(navigations(), (std::vector<std::string>{"http://127.0.0.1:9/", "app://localhost/"}));
}

TEST_F(EngineTest, RecoveryClearsThePendingFailureBeforeRestarting) {
  // The first engine leaves a protocol failure pending after it was ready; the second just runs.
  const auto again = (dir / "again").string();
  engine("[ -e " + again + " ] && exec cat; touch " + again +
         R"(; printf '{"event":"ready"}\nnoise\n'; exit 1)");
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(
      pump_until([&] { return !failures().empty() && engine_registered() && navigations().size() == 1; }));
  EXPECT_EQ(navigations(), std::vector<std::string>{"app://localhost/"});
  EXPECT_FALSE(recovery().pending_failure.get());
}

TEST_F(EngineTest, ARestartThatCannotLaunchIsReported) {
  // The script deletes itself after ready. The restart then finds no engine file and reports
  // NotBuilt with the script's path.
  engine(R"(printf '{"event":"ready"}\n'; rm "$0"; exit 1)");
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !failures().empty(); }));
  EXPECT_EQ(failures(),
            std::vector<std::string>{failure(FailureCode::NotBuilt, (dir / "engine.sh").string())});
}

// --- shutdown --------------------------------------------------------------------------------------

TEST_F(EngineTest, ShutdownOfAReadyEngineIsNeitherReportedNorRestarted) {
  // `starts` shows whether a restart happened after shutdown.
  engine("echo $$ >> " + (dir / "starts").string() + "; " + ready_then_wait);
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !navigations().empty(); }));
  shutdown_sidecar(app());
  // Leaves time for any report, return navigation or restart that would wrongly follow the
  // shutdown.
  pump_for(300ms);
  EXPECT_TRUE(failures().empty());
  // Only the ready navigation; a shutdown does not send the window back to the splash page.
  EXPECT_EQ(navigations().size(), 1u);
  EXPECT_EQ(line_count(dir / "starts"), 1u);
  EXPECT_FALSE(engine_registered());
}

TEST_F(EngineTest, ShutdownKillsAReadyEngineThatIgnoresItsInput) {
  // TERM is ignored and sleep takes over the shell's process, so the engine neither exits by
  // itself nor closes its input.
  engine(R"(trap '' TERM; printf '{"event":"ready","url":"http://127.0.0.1:9/"}\n'; exec sleep 60)");
  ASSERT_TRUE(start_sidecar(app()));
  ASSERT_TRUE(pump_until([&] { return !navigations().empty(); }));
  // The pid is read through `with`, which gives access to the stored child.
  const pid_t pid = app().state<SidecarProcess>().child.with(
      [](std::optional<EngineProcess>& child) { return child->pid(); });
  // The engine outlasts the 200ms given here, so only a kill ends it before shutdown_sidecar
  // returns.
  shutdown_sidecar(app(), 200ms);
  // kill with signal 0 still succeeds for an unreaped zombie, so a failure here shows the process
  // was both killed and waited for.
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped";
  pump_for(200ms);
  EXPECT_TRUE(failures().empty());
}

}  // namespace
}  // namespace mekado::sidecar
