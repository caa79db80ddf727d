// download_throughput [--mib N] [--runs N]
// The updater's download against the curl command in the same run: both fetch the same N MiB archive
// (default 200) from the loopback HTTPS test server (tests/support/https_server.py with a CA made for the
// run), alternating which goes first. http_get keeps the body in memory as the install needs it; curl
// writes it to /dev/null. Prints MB/s for each, medians and the ratio (goal >= 0.9), and this process's
// peak RSS against the goal of archive + 40 MiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include "framework/updater/http.hpp"
#include "tests/updater/https_server.hpp"

namespace {

using namespace mekado;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system time of this process, or of its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 200;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--mib") {
      mib = std::max<std::uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stdout, "download_throughput: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);

  const std::uint64_t size = mib << 20;
  testing::TempDir scratch;
  testing::make_test_ca(scratch.path());
  testing::HttpsServer server(scratch.path(), {});
  const std::string url = server.url("/bytes/" + std::to_string(size));
  const std::string ca = (scratch.path() / "ca.pem").string();
  // The updater trusts the system store and the extra CA together, and reads both for every request;
  // curl is given the same store in one file, so both verify against the same certificates.
  const std::string trusted = (scratch.path() / "trusted.pem").string();
  {
    std::ifstream system_store("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ifstream extra(ca, std::ios::binary);
    std::ofstream both(trusted, std::ios::binary);
    both << system_store.rdbuf() << "\n" << extra.rdbuf();
  }

  fw::updater::Transport transport;
  transport.extra_ca_file = ca;
  // The process's one-time costs (libcurl's and OpenSSL's set-up) are not the download's; a curl command
  // pays its own start in every run, which counts against it.
  if (!fw::updater::http_get({.url = server.url("/bytes/1048576")}, transport)) {
    std::fprintf(stdout, "download_throughput: the warm-up download failed\n");
    return 1;
  }
  const long rss_before = peak_rss_kib();

  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> ours_cpu;
  std::vector<double> theirs_cpu;
  for (int run = 1; run <= runs; ++run) {
    const bool ours_first = run % 2 == 1;
    for (const bool is_ours : {ours_first, !ours_first}) {
      const int who = is_ours ? RUSAGE_SELF : RUSAGE_CHILDREN;
      const double cpu_before = cpu_seconds(who);
      const auto start = std::chrono::steady_clock::now();
      if (is_ours) {
        const auto response = fw::updater::http_get({.url = url}, transport);
        if (!response || response->status != 200 || response->body.size() != size) {
          std::fprintf(
              stdout, "download_throughput: http_get failed: %s\n",
              response ? ("status " + std::to_string(response->status)).c_str() : response.error().c_str());
          return 1;
        }
      } else if (testing::run_command(
                     {"/usr/bin/curl", "-sS", "--fail", "--cacert", trusted, "-o", "/dev/null", url}) != 0) {
        std::fprintf(stdout, "download_throughput: curl failed\n");
        return 1;
      }
      const double rate = static_cast<double>(size) / 1e6 / seconds_since(start);
      const double cpu = cpu_seconds(who) - cpu_before;
      (is_ours ? ours : theirs).push_back(rate);
      (is_ours ? ours_cpu : theirs_cpu).push_back(cpu);
      std::fprintf(stdout, "  %-9s run %d: %9.1f MB/s, client CPU %.2f s\n", is_ours ? "http_get" : "curl",
                   run, rate, cpu);
      std::fflush(stdout);
    }
  }

  const double a = median(ours);
  const double b = median(theirs);
  const double peak_mib = static_cast<double>(peak_rss_kib()) / 1024;
  const double goal_mib = static_cast<double>(mib) + 40;
  // The client's CPU time is shown too: on a busy machine the transfer rate follows the scheduler, while
  // the work each client does per byte stays comparable.
  std::fprintf(stdout, "%-22s %12s %12s\n", "client", "MB/s", "CPU s");
  std::fprintf(stdout, "%-22s %12.1f %12.2f\n", "curl (to /dev/null)", b, median(theirs_cpu));
  std::fprintf(stdout, "%-22s %12.1f %12.2f\n", "http_get (in memory)", a, median(ours_cpu));
  std::fprintf(stdout, "%-22s %12.2f   (goal >= 0.90)\n", "ratio http_get/curl", a / b);
  std::fprintf(stdout, "%-22s %12.1f   (goal <= %.0f MiB; %.1f MiB before the first download)\n",
               "peak RSS MiB", peak_mib, goal_mib, static_cast<double>(rss_before) / 1024);
  std::fprintf(stdout, "medians of %d runs, a %llu MiB body from the loopback HTTPS server\n", runs,
               static_cast<unsigned long long>(mib));
  return 0;
}
