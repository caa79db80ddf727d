#pragma once
// Reads the shell's configuration file and fills in the deployment values.
#include <string>

#include "config/generator/model.hpp"
#include "framework/result.hpp"

namespace mekado::config::gen {

struct Deployment {
  std::string update_endpoint;
  std::string updater_pubkey;  // empty: the key file
  std::string updater_pubkey_file;
};

fw::Result<Configuration> read_configuration(const std::string& path, const Deployment& deployment);

}  // namespace mekado::config::gen
