#pragma once
// The page files as the asset origin serves them: compressed once here, decompressed per request.
#include <string>
#include <vector>

#include "config/generator/model.hpp"
#include "framework/result.hpp"

namespace mekado::config::gen {

// names are relative to ui_dir ("index.html"); answered sorted by served path.
fw::Result<std::vector<Asset>> embed_assets(const std::string& ui_dir, const std::vector<std::string>& names);

// The content-security-policy source for a script: 'sha256-<standard base64 of the digest>'.
std::string script_hash(const std::string& contents);

// Hashes of every script among the given files, in the order of the files.
fw::Result<std::vector<std::string>> script_hashes(const std::string& ui_dir,
                                                   const std::vector<std::string>& names);

}  // namespace mekado::config::gen
