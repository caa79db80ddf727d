// verify_signature [--mib N] [--runs N]
// How long the updater's minisign check takes on a release-sized archive (default 200 MiB of
// incompressible bytes, already in memory as the download leaves it), for a prehashed "ED" signature and a
// legacy "Ed" one, both made here with the minisign tool. The minisign tool's own check of the same file
// (`minisign -V`, reading it from the page cache) is the baseline. Prints each run, then medians in ms and
// MiB/s with the ratio verifier/tool on stdout.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "framework/updater/base64.hpp"
#include "framework/updater/minisign.hpp"

namespace {

using namespace mekado::fw::updater;
using Clock = std::chrono::steady_clock;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stdout, "verify_signature: %s\n", why.c_str());
  std::exit(1);
}

// Runs argv[0] from PATH with all three standard streams on /dev/null. It succeeds only if
// spawning worked and the child exited normally with status 0. The const_cast fits the non-const
// array type g_spawn_sync takes.
bool run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gint status = 0;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  return g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &status,
                      nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary. A file that cannot be opened gives an empty string, not an
  // error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Random-looking bytes, as a compressed archive is; a cheap generator keeps the set-up short.
std::vector<unsigned char> archive_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  // The seed is fixed, so every run and every signing sees the same bytes.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  // Each xorshift step gives one 64-bit word, spread over eight bytes lowest first; a size of 10
  // takes two steps and keeps only two bytes of the second word.
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (std::size_t j = 0; j < 8 && i + j < size; ++j)
      bytes[i + j] = static_cast<unsigned char>(state >> (8 * j));
  }
  return bytes;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the middle two, so {1, 3, 5, 7} gives 4. runs is at least 1, so no
  // vector reaching here is empty.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 200;
  int runs = 5;
  // Options are read in pairs, so a lone trailing option is ignored. A value that does not parse
  // as a number gives 0 and is raised to the minimum of 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--mib") {
      mib = std::max<std::size_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else {
      give_up("unknown option " + std::string(option));
    }
  }

  std::string scratch = (std::filesystem::temp_directory_path() / "mekado-bench-sign-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in the buffer in place, so scratch holds the real folder path
  // afterwards.
  if (::mkdtemp(scratch.data()) == nullptr) give_up("no scratch folder");
  const std::string archive = scratch + "/archive.tar.gz";
  const std::string key = scratch + "/release.key";
  const std::string pub = scratch + "/release.pub";

  // mib << 20 converts MiB to bytes: the default 200 gives 209,715,200 bytes.
  const std::vector<unsigned char> bytes = archive_bytes(mib << 20);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // -W makes a key without a password, so the signing commands below run without a prompt.
  if (!run_tool({"minisign", "-G", "-W", "-p", pub, "-s", key}))
    give_up("minisign -G failed (is minisign installed?)");
  struct Mode {
    const char* name;
    const char* flag;
    std::string signature;
    std::vector<double> verifier_ms;
    std::vector<double> tool_ms;
  };
  // A null flag signs in minisign's default prehashed form; "-l" asks for the legacy form.
  std::vector<Mode> modes = {{"ED (prehashed)", nullptr, {}, {}, {}}, {"Ed (legacy)", "-l", {}, {}, {}}};
  for (Mode& mode : modes) {
    const std::string out = scratch + "/" + (mode.flag ? "legacy" : "prehashed") + ".minisig";
    std::vector<std::string> sign = {"minisign", "-S", "-s", key, "-m", archive, "-x", out};
    if (mode.flag) sign.emplace_back(mode.flag);
    if (!run_tool(sign)) give_up("minisign -S failed");
    mode.signature = out;
  }
  const std::string public_key = base64_encode(read_file(pub));

  // The two modes alternate within each run so both meet similar cache and clock conditions.
  for (int run = 1; run <= runs; ++run) {
    for (Mode& mode : modes) {
      // The signature file is read and base64-encoded before the clock starts, so only
      // verify_minisign is timed.
      const std::string signature = base64_encode(read_file(mode.signature));
      auto start = Clock::now();
      const mekado::fw::Status verified = verify_minisign(bytes, signature, public_key);
      mode.verifier_ms.push_back(milliseconds_since(start));
      if (!verified) give_up(verified.error());

      start = Clock::now();
      // The tool's time includes starting the process and reading the archive from the page cache.
      if (!run_tool({"minisign", "-V", "-q", "-p", pub, "-m", archive, "-x", mode.signature}))
        give_up("minisign -V failed");
      mode.tool_ms.push_back(milliseconds_since(start));
      std::fprintf(stdout, "  %-15s run %d: verifier %8.1f ms   minisign -V %8.1f ms\n", mode.name, run,
                   mode.verifier_ms.back(), mode.tool_ms.back());
      // Flushing after each run shows progress at once even when stdout is a pipe.
      std::fflush(stdout);
    }
  }

  std::fprintf(stdout, "%-15s %12s %10s %14s %12s\n", "signature", "verifier ms", "MiB/s", "minisign -V ms",
               "ratio v/tool");
  for (const Mode& mode : modes) {
    const double verifier = median(mode.verifier_ms);
    const double tool = median(mode.tool_ms);
    std::fprintf(stdout, "%-15s %12.1f %10.0f %14.1f %12.2f\n", mode.name, verifier,
                 static_cast<double>(mib) / (verifier / 1000), tool, verifier / tool);
  }
  std::fprintf(stdout,
               "medians of %d runs, %zu MiB in memory; minisign -V reads the file from the page cache\n",
               runs, mib);
  std::error_code ignored;
  // The error_code overload keeps a failing cleanup from throwing at exit.
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
