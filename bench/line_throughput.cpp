// line_throughput [--lines N] [--runs N]
// How fast the supervisor drains an engine that floods its output with messages of an ignored kind,
// against a baseline reader in the same run that only splits the lines and echoes them to standard
// error. A writer thread plays the engine, writing the same prepared bytes into a pipe for both readers
// as fast as the pipe takes them. Run with standard error sent to /dev/null (scripts/bench does), so
// both readers pay the same cheap echo. Prints lines/s for each, medians and the ratio on stdout.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "framework/testing/fake_backend.hpp"
#include "sidecar/line_reader.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/sidecar_process.hpp"
#include "sidecar/supervisor.hpp"
#include "updates/update_state.hpp"

namespace {

using namespace mekado;

// About a hundred bytes each, every one a little different, as a progress report would be.
std::string engine_output(std::size_t lines) {
  std::string out;
  out.reserve(lines * 101);
  const std::string head = R"({"event":"progress","detail":"step )";
  for (std::size_t i = 0; i < lines; ++i) {
    std::string detail = std::to_string(i);
    detail.append(99 - head.size() - 3 - detail.size(), '.');
    out.append(head).append(detail).append("\"}\n");
  }
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// What any reader of the engine must do at the least: read through the same 8 KiB buffer, split at line
// feeds and echo each line with the tag in one write.
void baseline_reader(fw::UniqueFd fd) {
  std::vector<char> buffer(sidecar::LineReader::buffer_size);
  std::string line = "[sidecar] ";
  const std::size_t tag = line.size();
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const char* at = buffer.data();
    const char* end = at + got;
    while (at < end) {
      const auto* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      line.append(at, feed ? feed : end);
      if (!feed) break;
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stderr);
      line.resize(tag);
      at = feed + 1;
    }
  }
  if (line.size() > tag) {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

// The supervisor as the shell runs it, on the fake backend. No engine handle is registered, so at the
// end of the output it finds nothing to reap and ends quietly.
void supervisor_reader(fw::UniqueFd fd) {
  auto state = std::make_shared<fw::testing::FakeState>();
  fw::Builder builder;
  builder.manage<sidecar::SidecarProcess>().manage<sidecar::Recovery>().manage<updates::UpdateState>();
  auto app = builder.build(fw::testing::minimal_context(), std::make_unique<fw::testing::FakeBackend>(state));
  if (!app) {
    std::fprintf(stdout, "line_throughput: %s\n", app.error().c_str());
    std::exit(1);
  }
  {
    std::lock_guard lock(state->mutex);
    state->windows["main"] = {};
  }
  sidecar::supervise(*app, std::move(fd), ::getpid());
}

double lines_per_second(const std::string& output, std::size_t lines,
                        const std::function<void(fw::UniqueFd)>& reader) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  fw::UniqueFd read_end(fds[0]);
  fw::UniqueFd write_end(fds[1]);
  const auto start = std::chrono::steady_clock::now();
  std::thread engine([&output, fd = std::move(write_end)] { write_all(fd.get(), output); });
  reader(std::move(read_end));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine.join();
  return static_cast<double>(lines) / seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t lines = 1'000'000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--lines") {
      lines = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stdout, "line_throughput: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const std::string output = engine_output(lines);

  std::vector<double> baseline;
  std::vector<double> supervisor;
  for (int run = 1; run <= runs; ++run) {
    // Alternate which reader goes first, so that a drift of the machine favours neither.
    const bool baseline_first = run % 2 == 1;
    for (const bool is_baseline : {baseline_first, !baseline_first}) {
      const double rate = is_baseline ? lines_per_second(output, lines, baseline_reader)
                                      : lines_per_second(output, lines, supervisor_reader);
      (is_baseline ? baseline : supervisor).push_back(rate);
      std::fprintf(stdout, "  %-10s run %d: %12.0f lines/s\n", is_baseline ? "baseline" : "supervisor", run,
                   rate);
      std::fflush(stdout);
    }
  }
  const double base = median(baseline);
  const double super = median(supervisor);
  std::fprintf(stdout, "%-18s %14s\n", "reader", "lines/s");
  std::fprintf(stdout, "%-18s %14.0f\n", "baseline (split)", base);
  std::fprintf(stdout, "%-18s %14.0f\n", "supervisor", super);
  std::fprintf(stdout, "%-18s %14.2f   (goal >= 0.70)\n", "ratio super/base", super / base);
  std::fprintf(stdout, "medians of %d runs, %zu lines of about 100 bytes each\n", runs, lines);
  return 0;
}
