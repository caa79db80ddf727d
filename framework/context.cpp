/*
 * Linear search over the embedded assets for an exact path, nullptr when absent.
 */
#include "framework/context.hpp"

namespace mekado::fw {

const EmbeddedAsset* Context::asset(std::string_view path) const {
  for (const auto& entry : assets)
    if (entry.path == path) return &entry;
  return nullptr;
}

}  // namespace mekado::fw
