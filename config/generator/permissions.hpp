#pragma once
// Resolves the capability files against the framework's permission catalogue into the table the
// framework consults for every command request.
#include <string>
#include <vector>

#include "config/generator/model.hpp"
#include "framework/result.hpp"

namespace mekado::config::gen {

// A capability that names a permission or set the catalogue does not define fails the resolution:
// a misspelt name must not turn silently into a page that cannot call anything.
fw::Result<AccessTable> resolve_access(const std::vector<std::string>& catalogue_files,
                                       const std::vector<std::string>& capability_files);

}  // namespace mekado::config::gen
