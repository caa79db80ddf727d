#pragma once
// The deployment values of the updater: its manifest address and its release-signing public key.
#include <string>

#include "framework/result.hpp"

namespace mekado::config::gen {

// An empty value stands for the key file shipped in the repository. Answers the key as the updater
// takes it: standard base64 of the whole minisign public-key file, without pad characters.
fw::Result<std::string> updater_pubkey(const std::string& value, const std::string& key_file);

fw::Status check_update_endpoint(const std::string& endpoint);

}  // namespace mekado::config::gen
