// marker_reader FILE STOP_FILE
// Reads FILE over and over until STOP_FILE exists. Every read must find no file or one complete marker
// object; prints "reads=N objects=M" and exits 1 at the first read that is neither.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

bool is_marker(const std::string& text) {
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object() || value.size() != 2) return false;
  static const std::set<std::string> states = {"available", "installing", "failed"};
  return value.contains("state") && value["state"].is_string() && states.contains(value["state"]) &&
         value.contains("version") && value["version"].is_string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long reads = 0;
  long objects = 0;
  while (::access(argv[2], F_OK) != 0) {
    std::ifstream in(argv[1], std::ios::binary);
    ++reads;
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!is_marker(text)) {
      std::printf("torn read: [%s]\n", text.c_str());
      return 1;
    }
    ++objects;
  }
  std::printf("reads=%ld objects=%ld\n", reads, objects);
  return 0;
}
