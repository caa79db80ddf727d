/*
 * Reads the shell's JSON configuration into a Configuration and fills deployment values into the
 * plugin settings. read_configuration walks the root in a fixed order: product identity, a
 * non-empty windows array, security, the global bridge flag, icon files, then plugins. Each
 * section has its own reader that uses the json_fields helpers, stops at the first missing or
 * mistyped field and has its error prefixed with the file path. The plugins object is copied, and
 * fill_markers replaces deployment markers in it; when an updater plugin is present, the endpoint
 * is checked and the public key loaded first. Every plugin is finally kept as its name plus its
 * settings dumped back to JSON text.
 */
#include "config/generator/configuration.hpp"

#include <functional>
#include <regex>

#include "config/generator/json_fields.hpp"
#include "config/generator/updater_key.hpp"

namespace mekado::config::gen {

namespace {

// Declared in the top-level build as cache variables; the file names them by these markers.
constexpr std::string_view kEndpointMarker = "@ENDPOINT@";
constexpr std::string_view kPubkeyMarker = "@PUBKEY@";

fw::Result<Identity> read_identity(const Json& root) {
  auto product = member(root, "product", "configuration");
  if (!product) return fw::fail(product.error());
  const Json& p = **product;
  constexpr std::string_view where = "product";
  Identity identity;
  // Each pair maps a JSON key to the Identity field it fills, so one loop reads all five strings;
  // a missing or non-string one fails the whole read.
  for (auto [key, field] :
       {std::pair{"name", &identity.product_name}, std::pair{"version", &identity.version},
        std::pair{"identifier", &identity.identifier}, std::pair{"description", &identity.description},
        std::pair{"packageName", &identity.package_name}}) {
    auto value = string_member(p, key, where);
    if (!value) return fw::fail(value.error());
    *field = std::move(*value);
  }
  // Parsed for real when the context is built; a malformed version would only fail at start-up.
  static const std::regex semver(
      R"(^v*(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)([-+][0-9A-Za-z.+-]*)?$)");
  // The pattern allows leading "v"s, three dot-separated numbers without leading zeros and an
  // optional "-" or "+" suffix: "1.2.3" and "v1.2.3-rc.1" pass, "01.2.3" and "1.2" fail.
  if (!std::regex_match(identity.version, semver))
    return fw::fail("product: \"version\" is not a semantic version: " + identity.version);
  // "authors" must be a list of strings, but only its presence and type are checked; the value is
  // not kept.
  if (auto authors = strings_member(p, "authors", where); !authors) return fw::fail(authors.error());
  return identity;
}

// All eleven fields are required; there are no defaults for a window.
fw::Result<Window> read_window(const Json& w) {
  constexpr std::string_view where = "windows[]";
  Window window;
  for (auto [key, field] : {std::pair{"label", &window.label}, std::pair{"url", &window.url},
                            std::pair{"title", &window.title}}) {
    auto value = string_member(w, key, where);
    if (!value) return fw::fail(value.error());
    *field = std::move(*value);
  }
  for (auto [key, field] :
       {std::pair{"width", &window.width}, std::pair{"height", &window.height},
        std::pair{"minWidth", &window.min_width}, std::pair{"minHeight", &window.min_height}}) {
    auto value = int_member(w, key, where);
    if (!value) return fw::fail(value.error());
    *field = *value;
  }
  for (auto [key, field] : {std::pair{"center", &window.center}, std::pair{"resizable", &window.resizable},
                            std::pair{"visible", &window.visible}, std::pair{"focus", &window.focus}}) {
    auto value = bool_member(w, key, where);
    if (!value) return fw::fail(value.error());
    *field = *value;
  }
  if (window.label.empty()) return fw::fail("windows[]: \"label\" must not be empty");
  // A window of width 800 with minWidth 900 fails here, naming the window by its label.
  if (window.min_width > window.width || window.min_height > window.height)
    return fw::fail("window \"" + window.label + "\": the minimum size exceeds the start size");
  return window;
}

fw::Result<Security> read_security(const Json& root) {
  auto security = member(root, "security", "configuration");
  if (!security) return fw::fail(security.error());
  Security out;
  auto csp = member(**security, "csp", "security");
  if (!csp) return fw::fail(csp.error());
  // A null csp leaves out.csp as default-constructed; any other type than string or null is
  // refused.
  if ((*csp)->is_string())
    out.csp = (*csp)->get<std::string>();
  else if (!(*csp)->is_null())
    return fw::fail("security: \"csp\" must be a string or null");
  auto freeze = bool_member(**security, "freezePrototype", "security");
  if (!freeze) return fw::fail(freeze.error());
  auto assets = bool_member(**security, "assetProtocol", "security");
  if (!assets) return fw::fail(assets.error());
  out.freeze_prototype = *freeze;
  out.asset_protocol = *assets;
  return out;
}

// Replaces the deployment markers wherever they stand as a whole string value; a marker left over
// (misspelt or unknown) would otherwise ship as a literal setting.
fw::Status fill_markers(Json& value, const std::string& endpoint, const std::string& pubkey) {
  // Only whole string values are compared with the markers, so "x@ENDPOINT@" stays as it is. Any
  // other string of more than two characters that begins and ends with "@" is taken for an unknown
  // marker, such as a misspelt "@ENDPIONT@".
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == kEndpointMarker)
      value = endpoint;
    else if (text == kPubkeyMarker)
      value = pubkey;
    else if (text.size() > 2 && text.front() == '@' && text.back() == '@')
      return fw::fail("plugins: unknown deployment marker " + text);
    return {};
  }
  // Arrays and objects are walked recursively, and the first bad marker anywhere stops the walk
  // and returns its error.
  if (value.is_structured())
    for (auto& item : value)
      if (auto filled = fill_markers(item, endpoint, pubkey); !filled) return filled;
  return {};
}

}  // namespace

fw::Result<Configuration> read_configuration(const std::string& path, const Deployment& deployment) {
  auto root = read_json_file(path);
  if (!root) return fw::fail(root.error());
  Configuration config;

  auto identity = read_identity(*root);
  if (!identity) return fw::fail(path + ": " + identity.error());
  config.identity = std::move(*identity);

  auto windows = member(*root, "windows", "configuration");
  if (!windows) return fw::fail(path + ": " + windows.error());
  // At least one window is required; an empty array or an object in its place fails.
  if (!(*windows)->is_array() || (*windows)->empty())
    return fw::fail(path + ": \"windows\" must be a non-empty array");
  for (const auto& w : **windows) {
    auto window = read_window(w);
    if (!window) return fw::fail(path + ": " + window.error());
    config.windows.push_back(std::move(*window));
  }

  auto security = read_security(*root);
  if (!security) return fw::fail(path + ": " + security.error());
  config.security = std::move(*security);

  auto bridge = bool_member(*root, "globalBridge", "configuration");
  if (!bridge) return fw::fail(path + ": " + bridge.error());
  config.global_bridge = *bridge;

  auto icons = strings_member(*root, "icons", "configuration");
  if (!icons) return fw::fail(path + ": " + icons.error());
  config.icon_files = std::move(*icons);

  auto plugins = member(*root, "plugins", "configuration");
  if (!plugins) return fw::fail(path + ": " + plugins.error());
  if (!(*plugins)->is_object()) return fw::fail(path + ": \"plugins\" must be an object");
  // Works on a copy so the parsed root stays unchanged while markers are replaced.
  Json filled = **plugins;
  if (filled.contains("updater")) {
    // The endpoint and key are needed only when an "updater" plugin is configured; without one
    // neither is checked.
    if (auto ok = check_update_endpoint(deployment.update_endpoint); !ok) return fw::fail(ok.error());
    auto pubkey = updater_pubkey(deployment.updater_pubkey, deployment.updater_pubkey_file);
    if (!pubkey) return fw::fail(pubkey.error());
    if (auto ok = fill_markers(filled, deployment.update_endpoint, *pubkey); !ok)
      return fw::fail(path + ": " + ok.error());
  } else if (auto ok = fill_markers(filled, deployment.update_endpoint, ""); !ok) {
    return fw::fail(path + ": " + ok.error());
  }
  // Each plugin's settings are stored as compact JSON text, which the emitted source later writes
  // as a string literal.
  for (const auto& [name, settings] : filled.items())
    config.plugin_settings.emplace_back(name, settings.dump());
  return config;
}

}  // namespace mekado::config::gen
