/*
 * Finds a command's grants by linear scan, answering the first row with that name, or null when
 * none exists.
 */
#include "framework/acl/table.hpp"

namespace mekado::fw::acl {

const std::vector<Grant>* Table::grants_for(std::string_view command) const {
  for (const auto& [name, grants] : commands)
    if (name == command) return &grants;
  return nullptr;
}

}  // namespace mekado::fw::acl
