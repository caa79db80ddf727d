// An update archive as the install unpacks it. The input is the tar data, compressed here so that the
// mutations reach the tar reader instead of breaking the compression. Whatever the archive holds, the
// unpacking must create nothing beside its own folder, remove that folder when it fails, and leave only
// links that resolve inside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "framework/updater/bundle_install.hpp"
#include "framework/updater/tree_removal.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = mekado::fw::updater;

void check(bool holds) {
  if (!holds) std::abort();
}

std::vector<unsigned char> gzip(const std::uint8_t* data, std::size_t size) {
  z_stream stream{};
  check(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::vector<unsigned char> out(deflateBound(&stream, size) + 32);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  check(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The folder the archive is unpacked in, alone in a folder of its own, for the whole run.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "archive-fuzzer-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    root_ = fs::canonical(pattern);
  }
  ~Sandbox() { updater::remove_tree(root_.string()); }

  const fs::path& root() const { return root_; }
  fs::path destination() const { return root_ / "bundle"; }

 private:
  fs::path root_;
};

bool inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  const auto destination = sandbox.destination();
  const auto unpacked = updater::unpack_archive(gzip(data, size), destination.string());

  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(sandbox.root())) beside += entry.path() != destination;
  check(beside == 0);
  check(unpacked.has_value() == fs::exists(destination));
  if (!unpacked) return 0;

  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    if (!entry.is_symlink()) continue;
    std::error_code error;
    const auto target = fs::weakly_canonical(entry.path(), error);
    // A loop of links cannot be resolved at all, which is no way out either.
    if (!error) check(inside(target, destination));
  }
  updater::remove_tree(destination.string());
  return 0;
}
