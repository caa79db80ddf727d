/*
 * Gives tests a scratch directory that deletes itself, whole-file read and write helpers, and a
 * flat description of a directory tree, so that two trees can be compared with a single map
 * equality. list_tree walks the tree and calls lstat on each entry, so a symlink is recorded by
 * its target and is not followed. Each entry is encoded as its octal permission bits, then its
 * kind and, for a regular file, its full contents. names_in gives only the entry names directly
 * inside one folder.
 */
#pragma once
// Temporary folders and a listing of a tree (kinds, modes, contents, link targets) to compare bundles.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/updater/tree_removal.hpp"

namespace mekado::testing {

// Copying is deleted, so exactly one object owns the directory and removes it once, in its
// destructor.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the trailing six X characters in place, which is why the pattern is
    // passed through data() and then becomes the stored path.
    std::string pattern = (std::filesystem::temp_directory_path() / "bundle-install-test-XXXXXX").string();
    // On failure the process aborts, so no TempFolder is ever left with an unset path for the
    // destructor to remove.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { fw::updater::remove_tree(path_.string()); }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream flushes and closes at the end of this statement, before chmod runs. The
  // chmod then sets exactly the requested bits, whatever the umask removed when the file was
  // created.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// Relative path -> "kind mode contents-or-target", without following links.
using TreeListing = std::map<std::string, std::string>;

inline TreeListing list_tree(const std::filesystem::path& root) {
  TreeListing listing;
  // By default recursive_directory_iterator does not descend through a symlink to a folder. Such a
  // link is listed once, as a link, and its contents are not listed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::ostringstream line;
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file-type bits. For example, st_mode 0100755 is written as "755 ".
    line << std::oct << (info.st_mode & 07777) << ' ';
    if (S_ISLNK(info.st_mode)) {
      line << "link " << std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      line << "folder";
    } else if (S_ISREG(info.st_mode)) {
      line << "file " << read_file(entry.path());
    } else {
      line << "special";
    }
    // Keys are relative to root, so trees at different locations compare equal when their contents
    // match. std::map keeps the keys sorted.
    listing[entry.path().lexically_relative(root).string()] = line.str();
  }
  return listing;
}

inline std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  // Only one level is read, not recursive, and the set orders the names.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

}  // namespace mekado::testing
