#include "framework/updater/tree_removal.hpp"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace mekado::fw::updater {

void remove_tree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error) return;
  if (fs::is_directory(status)) {
    ::chmod(path.c_str(), 0700);
    // Each folder is opened only after it was seen, so making it writable and readable here lets the
    // walk enter it and the removal empty it.
    for (auto it =
             fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      if (it->symlink_status(ignored).type() == fs::file_type::directory) ::chmod(it->path().c_str(), 0700);
    }
  }
  fs::remove_all(path, error);
}

}  // namespace mekado::fw::updater
