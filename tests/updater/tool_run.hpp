#pragma once
// Real processes and a scratch folder for the updater's tests: minisign keys and signatures are made by
// the minisign tool itself at test time, so the verifier is checked against the files users will have.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <glib.h>

#include "tests/support/temp_dir.hpp"

namespace mekado::testing {

struct ToolRun {
  bool succeeded = false;
  std::string out;
  std::string err;
};

// Runs argv[0] from PATH with standard input from /dev/null: a tool that asks for a password fails
// instead of waiting.
inline ToolRun run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  ToolRun run;
  if (!g_spawn_sync(nullptr, args.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
                    nullptr, &out, &err, &status, &error)) {
    run.err = error->message;
    return run;
  }
  run.succeeded = g_spawn_check_wait_status(status, nullptr);
  run.out = out != nullptr ? out : "";
  run.err = err != nullptr ? err : "";
  return run;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace mekado::testing
