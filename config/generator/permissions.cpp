/*
 * Turns capability files into the command access table. Catalogue files are loaded into maps from
 * permission ids to commands and from set ids to member ids. Each capability's permission ids are
 * then expanded depth-first into an ordered list of commands without duplicates. The capability
 * yields one local grant if it allows local content and one remote grant per URL pattern, all
 * sharing its window and web-view globs. Each command in the list gains those grants in its row.
 * All catalogue files are loaded before any capability is read, since expansion looks ids up in
 * the finished catalogue.
 */
#include "config/generator/permissions.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "config/generator/json_fields.hpp"

namespace mekado::config::gen {

namespace {

struct Catalogue {
  std::map<std::string, std::vector<std::string>> permissions;  // id -> commands
  std::map<std::string, std::vector<std::string>> sets;         // id -> permission or set ids
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote;
  std::vector<std::string> permissions;
};

bool defined(const Catalogue& catalogue, const std::string& id) {
  return catalogue.permissions.contains(id) || catalogue.sets.contains(id);
}

fw::Status add_catalogue_file(Catalogue& catalogue, const std::string& path) {
  auto root = read_json_file(path);
  if (!root) return fw::fail(root.error());
  auto ns = string_member(*root, "namespace", path);
  if (!ns) return fw::fail(ns.error());
  // Ids carry their namespace so that one file cannot define or shadow another's permissions.
  const std::string prefix = *ns + ":";
  auto check_id = [&](const std::string& id) -> fw::Status {
    // With namespace "fs", "fs:read" passes while "fs:" and "net:get" fail. The duplicate test
    // spans both maps and earlier files, so a permission and a set cannot share an id either.
    if (!id.starts_with(prefix) || id.size() == prefix.size())
      return fw::fail(path + ": \"" + id + "\" is outside the namespace \"" + *ns + "\"");
    if (defined(catalogue, id)) return fw::fail(path + ": \"" + id + "\" is defined twice");
    return {};
  };

  auto permissions = member(*root, "permissions", path);
  if (!permissions) return fw::fail(permissions.error());
  if (!(*permissions)->is_object()) return fw::fail(path + ": \"permissions\" must be an object");
  for (const auto& [id, definition] : (*permissions)->items()) {
    if (auto ok = check_id(id); !ok) return ok;
    auto commands = strings_member(definition, "commands", path + ": " + id);
    if (!commands) return fw::fail(commands.error());
    catalogue.permissions.emplace(id, std::move(*commands));
  }

  auto sets = member(*root, "sets", path);
  if (!sets) return fw::fail(sets.error());
  if (!(*sets)->is_object()) return fw::fail(path + ": \"sets\" must be an object");
  for (const auto& [id, members] : (*sets)->items()) {
    if (auto ok = check_id(id); !ok) return ok;
    if (!members.is_array()) return fw::fail(path + ": set \"" + id + "\" must be an array of ids");
    std::vector<std::string> ids;
    for (const auto& item : members) {
      if (!item.is_string()) return fw::fail(path + ": set \"" + id + "\" must be an array of ids");
      // Member ids are not checked here but by expand, so a set may name ids from another
      // namespace or from a catalogue file read later.
      ids.push_back(item.get<std::string>());
    }
    catalogue.sets.emplace(id, std::move(ids));
  }
  return {};
}

fw::Result<Capability> read_capability(const std::string& path) {
  auto root = read_json_file(path);
  if (!root) return fw::fail(root.error());
  Capability capability;
  auto identifier = string_member(*root, "identifier", path);
  if (!identifier) return fw::fail(identifier.error());
  capability.identifier = std::move(*identifier);
  auto local = bool_member(*root, "local", path);
  if (!local) return fw::fail(local.error());
  capability.local = *local;
  // windows, remote and permissions are required arrays of strings, even when empty; webviews may
  // be absent and then stays empty.
  for (auto [key, field] :
       {std::pair{"windows", &capability.windows}, std::pair{"remote", &capability.remote},
        std::pair{"permissions", &capability.permissions}}) {
    auto values = strings_member(*root, key, path);
    if (!values) return fw::fail(values.error());
    *field = std::move(*values);
  }
  if (root->contains("webviews")) {
    auto webviews = strings_member(*root, "webviews", path);
    if (!webviews) return fw::fail(webviews.error());
    capability.webviews = std::move(*webviews);
  }
  // A grant that names no origin, or neither a window nor a web view, can never match a request.
  if (!capability.local && capability.remote.empty())
    return fw::fail(path + ": grants to neither local nor remote content");
  if (capability.windows.empty() && capability.webviews.empty())
    return fw::fail(path + ": names neither a window nor a web view");
  for (const auto& pattern : capability.remote)
    if (!(pattern.starts_with("http://") || pattern.starts_with("https://")) ||
        pattern.find("://") + 3 == pattern.size())
      return fw::fail(path + ": remote pattern \"" + pattern + "\" is not an http(s) URL pattern");
  return capability;
}

// Commands in the order they are first named, each once.
struct CommandList {
  std::vector<std::string> order;
  std::set<std::string> seen;

  // insert reports whether the command is new, so order keeps first sightings only.
  void add(const std::string& command) {
    if (seen.insert(command).second) order.push_back(command);
  }
};

// Depth-first over nested sets; `open` holds the sets on the current path to catch cycles.
fw::Status expand(const Catalogue& catalogue, const std::string& id, std::set<std::string>& open,
                  CommandList& commands, const std::string& where) {
  // A plain permission is a leaf: its commands are added and no cycle check is needed.
  if (auto permission = catalogue.permissions.find(id); permission != catalogue.permissions.end()) {
    for (const auto& command : permission->second) commands.add(command);
    return {};
  }
  auto set = catalogue.sets.find(id);
  if (set == catalogue.sets.end())
    return fw::fail(where + ": \"" + id + "\" is not defined by the permission catalogue");
  // Meeting a set that is already on the current path is a cycle, as when a:x contains a:y and a:y
  // contains a:x. The same set reached along two sibling branches is allowed; CommandList drops
  // its repeated commands.
  if (!open.insert(id).second) return fw::fail(where + ": permission set \"" + id + "\" contains itself");
  for (const auto& member_id : set->second)
    if (auto ok = expand(catalogue, member_id, open, commands, where); !ok) return ok;
  // Removing the set on the way back lets a later sibling branch reach it again without being
  // taken for a cycle.
  open.erase(id);
  return {};
}

}  // namespace

fw::Result<AccessTable> resolve_access(const std::vector<std::string>& catalogue_files,
                                       const std::vector<std::string>& capability_files) {
  Catalogue catalogue;
  for (const auto& file : catalogue_files)
    if (auto ok = add_catalogue_file(catalogue, file); !ok) return fw::fail(ok.error());

  // In the order of first grant: the capability files come sorted, and within one the catalogue's
  // order holds, so the emitted table reads like the capabilities and is the same on every machine.
  AccessTable table;
  // Maps a command to its index in table, giving lookup while table keeps the order of first
  // grant.
  std::map<std::string, std::size_t> row_of;
  std::set<std::string> identifiers;
  for (const auto& file : capability_files) {
    auto capability = read_capability(file);
    if (!capability) return fw::fail(capability.error());
    // Identifiers must be unique across all capability files, although the table itself does not
    // record them.
    if (!identifiers.insert(capability->identifier).second)
      return fw::fail(file + ": capability \"" + capability->identifier + "\" is defined twice");

    CommandList commands;
    for (const auto& id : capability->permissions) {
      // Each top-level id starts with an empty open set, while commands is shared, so the
      // capability's list stays free of duplicates across all its ids.
      std::set<std::string> open;
      if (auto ok = expand(catalogue, id, open, commands, file); !ok) return fw::fail(ok.error());
    }

    std::vector<Grant> grants;
    if (capability->local)
      grants.push_back(Grant{.origin = fw::acl::OriginKind::Local,
                             .remote_pattern = {},
                             .windows = capability->windows,
                             .webviews = capability->webviews});
    for (const auto& pattern : capability->remote)
      grants.push_back(Grant{.origin = fw::acl::OriginKind::Remote,
                             .remote_pattern = pattern,
                             .windows = capability->windows,
                             .webviews = capability->webviews});

    for (const auto& command : commands.order) {
      // emplace keeps an existing index, so a command first granted by an earlier capability keeps
      // its row and only gains grants.
      auto [row, added] = row_of.emplace(command, table.size());
      if (added) table.emplace_back(command, std::vector<Grant>{});
      auto& list = table[row->second].second;
      // Grant equality compares origin, pattern and both glob lists, so two capabilities with
      // identical scope add one grant to a command, not two.
      for (const auto& grant : grants)
        if (std::ranges::find(list, grant) == list.end()) list.push_back(grant);
    }
  }
  return table;
}

}  // namespace mekado::config::gen
