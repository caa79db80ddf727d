#pragma once
// The default window icon, decoded at build time so that start-up does not load an image.
#include <string>

#include "config/generator/model.hpp"
#include "framework/result.hpp"

namespace mekado::config::gen {

// Straight-alpha RGBA rows without padding.
fw::Result<Icon> decode_icon(const std::string& png_path);

}  // namespace mekado::config::gen
