/*
 * Decides, from entry names alone, where each archive entry lands in the bundle and whether it may
 * go there. components splits a path into its meaningful parts, bundle_relative_path strips the
 * leading folder, and check_symlink_target weighs how far a link's target climbs against the
 * link's own depth. EntryTable remembers the kind of every path and implied parent folder seen, so
 * entries must be added in archive order for later entries and hard links to be judged against
 * earlier ones.
 */
#include "framework/updater/archive_entry_rules.hpp"

#include <vector>

namespace mekado::fw::updater {
namespace {

// Splits on '/' and drops empty and "." parts, e.g. "a//./b/" gives a and b.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<std::optional<std::string>> bundle_relative_path(std::string_view name) {
  if (name.starts_with('/')) return fail("absolute path");
  const auto parts = components(name);
  for (const auto part : parts) {
    // ".." is refused before the leading folder is dropped, so "../x" fails too.
    if (part == "..") return fail("\"..\" in the path");
  }
  // A single part is the leading folder, e.g. "app/" or "app/." gives nullopt, while "app/bin/run"
  // gives "bin/run".
  if (parts.size() < 2) return std::optional<std::string>();
  std::string path;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!path.empty()) path += '/';
    path += parts[i];
  }
  return std::optional<std::string>(std::move(path));
}

Status check_symlink_target(std::string_view link_path, std::string_view target) {
  if (target.empty()) return fail("symbolic link without a target");
  if (target.starts_with('/')) return fail("symbolic link to the absolute path " + quoted(target));
  // Only leading ".." are accepted: after a name, ".." would climb from wherever that name leads, and a
  // name may be another link of the archive, so the text alone no longer says where it ends.
  const auto link_depth = components(link_path).size() - 1;
  std::size_t climbed = 0;
  bool descended = false;
  for (const auto part : components(target)) {
    if (part != "..") {
      descended = true;
    } else if (descended) {
      return fail("symbolic link to " + quoted(target) + ", which goes up again after a folder name");
    } else if (++climbed > link_depth) {
      return fail("symbolic link to " + quoted(target) + ", which leads out of the bundle");
    }
  }
  return {};
}

Status EntryTable::add(const std::string& path, EntryKind kind) {
  // Each prefix before a slash is recorded as an implied folder; adding "bin/run" as a file makes
  // "bin" a folder, after which "bin/run/x" fails as placed under a file.
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const auto parent = path.substr(0, slash);
    const auto [it, inserted] = kinds_.try_emplace(parent, EntryKind::directory);
    if (inserted || it->second == EntryKind::directory) continue;
    if (it->second == EntryKind::symlink) return fail("placed through the symbolic link " + quoted(parent));
    return fail("placed under the file " + quoted(parent));
  }
  const auto [it, inserted] = kinds_.try_emplace(path, kind);
  // Only a folder may repeat, and only as a folder, so an explicit "bin" folder entry after
  // "bin/run" passes but a second "bin/run" fails.
  if (!inserted && !(it->second == EntryKind::directory && kind == EntryKind::directory)) {
    return fail("the path appears twice in the archive");
  }
  return {};
}

Status EntryTable::check_hardlink_target(const std::string& target) const {
  const auto it = kinds_.find(target);
  // Only file entries qualify, so a hard link to a folder, to a symbolic link or to a later entry
  // is refused.
  if (it == kinds_.end() || it->second != EntryKind::file) {
    return fail("hard link to " + quoted(target) + ", which is not an earlier file of the archive");
  }
  return {};
}

}  // namespace mekado::fw::updater
