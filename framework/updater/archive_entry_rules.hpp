#pragma once
// What an update archive's entries may be, decided before anything of them reaches the disk.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/result.hpp"

namespace mekado::fw::updater {

enum class EntryKind { directory, file, symlink };

// The entry's path inside the bundle: the leading folder dropped, empty and "." components left out.
// nullopt when nothing is left (the leading folder itself); an error for an absolute path or "..".
Result<std::optional<std::string>> bundle_relative_path(std::string_view name);

// Whether a symbolic link at `link_path` (inside the bundle) pointing at `target` stays inside it.
Status check_symlink_target(std::string_view link_path, std::string_view target);

// The entries met so far. A later entry may not be placed through a link or under a file, nor take the
// place of an earlier one; a hard link may only name an earlier file.
class EntryTable {
 public:
  Status add(const std::string& path, EntryKind kind);
  Status check_hardlink_target(const std::string& target) const;

 private:
  std::unordered_map<std::string, EntryKind> kinds_;
};

}  // namespace mekado::fw::updater
