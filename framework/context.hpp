#pragma once
// The compiled-in application context: everything the framework needs to create the window, serve the
// embedded files and decide command requests. Produced by the generated code in config/ and never
// changed after start-up.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/acl/table.hpp"
#include "framework/version.hpp"

namespace mekado::fw {

struct Identity {
  std::string product_name;
  Version version;
  std::string identifier;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the asset origin unless it has a scheme
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

// One embedded file: stored brotli-compressed, served decompressed.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::string_view mime;
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // bytes once decompressed
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes, straight alpha
};

struct SecuritySettings {
  std::string csp;  // empty: no policy
  bool freeze_prototype = false;
  bool asset_protocol = false;
};

struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::span<const EmbeddedAsset> assets;
  std::vector<std::string> script_hashes;
  SecuritySettings security;
  bool global_bridge = true;
  Icon default_icon;
  std::vector<std::string> icon_files;
  // A CA file the updater trusts besides the system store. Set by test builds only; empty when shipped.
  std::string updater_extra_ca;
  // Plug-in name -> its JSON value as text, exactly as written in the configuration.
  std::vector<std::pair<std::string, std::string>> plugin_settings;
  acl::Table access;
  // The process's command line, program path first, handed over by the composition root: the one
  // run-time part of the context. Absent in an App that no process launch stands behind (tests), which
  // the plug-ins acting for a launch (single instance, links on the command line) then leave alone.
  std::optional<std::vector<std::string>> command_line;

  const EmbeddedAsset* asset(std::string_view path) const;
};

}  // namespace mekado::fw
