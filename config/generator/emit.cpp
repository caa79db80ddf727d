/*
 * Writes the C++ source that defines config::build_context from the generated data. The compressed
 * assets and icon pixels become byte arrays in an anonymous namespace, followed by a table of
 * assets that refers to them as kAsset0, kAsset1 and so on. The function body then fills an
 * fw::Context field by field from the configuration, the script hashes, the plugin settings and
 * the access grants. Every text value passes through literal, so any byte in the configuration
 * yields a valid C++ string literal. The arrays must be written before build_context, which names
 * them.
 */
#include "config/generator/emit.hpp"

#include <cstdio>
#include <span>
#include <sstream>

namespace mekado::config::gen {

namespace {

// Octal escapes are used for everything unprintable because, unlike hex escapes, they stop after
// three digits and cannot swallow the character that follows.
std::string literal(std::string_view text) {
  // Quotes and backslashes get a backslash, control bytes and bytes from 0x7f up are written in
  // octal, and the rest is copied: the text a"b followed by a newline becomes "a\"b\012".
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Five bytes hold a backslash, three octal digits and the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Renders a braced initializer list of literals, for example {"main", "about"}; an empty vector
// gives {}.
std::string strings(const std::vector<std::string>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + literal(values[i]);
  return out + "}";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

// Writes sixteen bytes per line as hex; hex[6] fits "0xff," plus the NUL.
void bytes(std::ostream& out, std::string_view name, std::span<const unsigned char> data) {
  out << "constexpr unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    char hex[6];
    std::snprintf(hex, sizeof hex, "0x%02x,", data[i]);
    out << (i % 16 == 0 ? "\n    " : " ") << hex;
  }
  out << "\n};\n\n";
}

void emit_grant(std::ostream& out, const Grant& grant) {
  // Any origin other than Local is written as Remote.
  out << "          fw::acl::Grant{.origin = fw::acl::OriginKind::"
      << (grant.origin == fw::acl::OriginKind::Local ? "Local" : "Remote")
      << ", .remote_pattern = " << literal(grant.remote_pattern) << ", .windows = " << strings(grant.windows)
      << ", .webviews = " << strings(grant.webviews) << "},\n";
}

}  // namespace

std::string emit_context_source(const Generated& generated) {
  const auto& config = generated.configuration;
  const auto& id = config.identity;
  std::ostringstream out;
  out << "// Generated at build time from the shell's configuration, its capability files, the framework's\n"
         "// permission catalogue and the page files. Edit those and rebuild; changes here are overwritten.\n"
         "#include \"config/context.hpp\"\n\n"
         "#include <string>\n#include <utility>\n#include <vector>\n\n"
         "namespace mekado::config {\n\nnamespace {\n\n";

  // The array for asset i is named kAsset followed by i, which is the name the matching table
  // entry uses below.
  for (std::size_t i = 0; i < generated.assets.size(); ++i)
    bytes(out, "kAsset" + std::to_string(i), generated.assets[i].compressed);
  // The comment written into the output is accurate only when generated.assets is already in path
  // order, as embed_assets returns it, because the table keeps that order.
  out << "// Sorted by path.\nconstexpr fw::EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < generated.assets.size(); ++i) {
    const auto& asset = generated.assets[i];
    out << "    fw::EmbeddedAsset{.path = " << literal(asset.path) << ", .mime = " << literal(asset.mime)
        << ", .compressed = kAsset" << i << ", .size = " << asset.size << "},\n";
  }
  out << "};\n\n";
  bytes(out, "kIconRgba", generated.icon.rgba);
  out << "}  // namespace\n\n";

  // The version is parsed again when build_context runs, and a failure there is returned from
  // build_context instead of ending generation.
  out << "fw::Result<fw::Context> build_context() {\n"
      << "  auto version = fw::Version::parse(" << literal(id.version) << ");\n"
      << "  if (!version) return fw::fail(\"config: the application version does not parse: \" + "
         "version.error());\n\n"
      << "  fw::Context context;\n"
      << "  context.identity = fw::Identity{.product_name = " << literal(id.product_name)
      << ",\n                                .version = std::move(*version),\n"
      << "                                .identifier = " << literal(id.identifier) << ",\n"
      << "                                .description = " << literal(id.description) << ",\n"
      << "                                .package_name = " << literal(id.package_name) << "};\n";
  out << "  context.windows = {\n";
  for (const auto& w : config.windows) {
    out << "      fw::WindowConfig{.label = " << literal(w.label) << ", .url = " << literal(w.url)
        << ", .title = " << literal(w.title) << ",\n"
        << "                       .width = " << w.width << ", .height = " << w.height
        << ", .min_width = " << w.min_width << ", .min_height = " << w.min_height << ",\n"
        << "                       .center = " << boolean(w.center)
        << ", .resizable = " << boolean(w.resizable) << ", .visible = " << boolean(w.visible)
        << ", .focus = " << boolean(w.focus) << "},\n";
  }
  out << "  };\n"
      << "  context.assets = kAssets;\n"
      << "  context.script_hashes = " << strings(generated.script_hashes) << ";\n"
      << "  context.security = fw::SecuritySettings{.csp = " << literal(config.security.csp)
      << ", .freeze_prototype = " << boolean(config.security.freeze_prototype)
      << ", .asset_protocol = " << boolean(config.security.asset_protocol) << "};\n"
      << "  context.global_bridge = " << boolean(config.global_bridge) << ";\n"
      << "  context.default_icon = fw::Icon{.width = " << generated.icon.width
      << ", .height = " << generated.icon.height << ", .rgba = kIconRgba};\n"
      << "  context.icon_files = " << strings(config.icon_files) << ";\n"
      << "  context.updater_extra_ca = " << literal(generated.updater_extra_ca) << ";\n";
  out << "  context.plugin_settings = {\n";
  // Both the plugin name and its JSON text are written as string literals, so quotes inside the
  // JSON are escaped by literal.
  for (const auto& [name, json] : config.plugin_settings)
    out << "      {" << literal(name) << ", " << literal(json) << "},\n";
  out << "  };\n";
  out << "  context.access.commands = {\n";
  // Each command gets a list of grants, one initializer per grant, in the order of
  // generated.access.
  for (const auto& [command, grants] : generated.access) {
    out << "      {" << literal(command) << ",\n       {\n";
    for (const auto& grant : grants) emit_grant(out, grant);
    out << "       }},\n";
  }
  out << "  };\n"
      << "  return context;\n"
      << "}\n\n"
      << "}  // namespace mekado::config\n";
  return out.str();
}

}  // namespace mekado::config::gen
