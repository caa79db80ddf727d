#pragma once
// Writes the C++ source that defines mekado::config::build_context().
#include <string>

#include "config/generator/model.hpp"

namespace mekado::config::gen {

std::string emit_context_source(const Generated& generated);

}  // namespace mekado::config::gen
