#pragma once
// Removing the folders the install leaves behind.
#include <string>
#include <utility>

namespace mekado::fw::updater {

// Removes the tree at `path` without following links, making its folders writable first: an archive may
// carry read-only folders. Best effort.
void remove_tree(const std::string& path);

// A folder removed with all it holds when it goes out of scope, unless released.
class TemporaryTree {
 public:
  explicit TemporaryTree(std::string path) : path_(std::move(path)) {}
  TemporaryTree(const TemporaryTree&) = delete;
  TemporaryTree& operator=(const TemporaryTree&) = delete;
  ~TemporaryTree() {
    if (!path_.empty()) remove_tree(path_);
  }

  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace mekado::fw::updater
