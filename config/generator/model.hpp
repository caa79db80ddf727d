#pragma once
// What the generator reads from the configuration, the page files and the permission catalogue,
// in the form the emitted source needs.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "framework/acl/table.hpp"
#include "framework/context.hpp"

namespace mekado::config::gen {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
};

// The window, security and grant records are the framework's own, so the emitted source and the
// generator cannot drift apart.
using Window = fw::WindowConfig;
using Security = fw::SecuritySettings;
using Grant = fw::acl::Grant;

struct Configuration {
  Identity identity;
  std::vector<Window> windows;
  Security security;
  bool global_bridge = true;
  std::vector<std::string> icon_files;
  // Plug-in name -> compact JSON text, in the order of the configuration file.
  std::vector<std::pair<std::string, std::string>> plugin_settings;
};

struct Asset {
  std::string path;  // "/index.html"
  std::string mime;
  std::vector<unsigned char> compressed;
  std::size_t size = 0;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// Sorted by command name.
using AccessTable = std::vector<std::pair<std::string, std::vector<Grant>>>;

struct Generated {
  Configuration configuration;
  std::vector<Asset> assets;  // sorted by path
  std::vector<std::string> script_hashes;
  Icon icon;
  AccessTable access;
  std::string updater_extra_ca;  // test builds only
};

}  // namespace mekado::config::gen
