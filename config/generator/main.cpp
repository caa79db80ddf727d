// Build-time generator of the application context: reads the shell's configuration, its capability
// files, the framework's permission catalogue and the page files, and writes one C++ source.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/generator/assets.hpp"
#include "config/generator/configuration.hpp"
#include "config/generator/emit.hpp"
#include "config/generator/icon.hpp"
#include "config/generator/permissions.hpp"

namespace gen = mekado::config::gen;
namespace fw = mekado::fw;

namespace {

constexpr std::string_view kUsage =
    "usage: mekado-config-gen --config FILE --ui-dir DIR --asset NAME... --catalogue FILE...\n"
    "       --capability FILE... --icon PNG --endpoint URL --pubkey BASE64 --pubkey-file FILE\n"
    "       --output FILE [--extra-ca FILE]\n";

// Keeps every value given for each flag name, without its leading dashes, so repeated flags such
// as --asset accumulate in command-line order.
struct Arguments {
  std::map<std::string, std::vector<std::string>> values;

  // Fails when the flag is absent and also when it is repeated, so a second occurrence cannot
  // silently replace the first.
  fw::Result<std::string> one(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end() || found->second.size() != 1)
      return fw::fail("--" + name + " must be given once");
    return found->second.front();
  }
  std::vector<std::string> all(const std::string& name) const {
    auto found = values.find(name);
    return found == values.end() ? std::vector<std::string>{} : found->second;
  }
};

fw::Result<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  // Arguments are consumed strictly as flag and value pairs: --asset a.html --asset b.css gives
  // values["asset"] = {a.html, b.css}. A trailing flag with no value, or a value where a flag is
  // expected, fails the whole parse.
  for (int i = 1; i < argc; i += 2) {
    std::string_view flag = argv[i];
    if (!flag.starts_with("--") || i + 1 >= argc) return fw::fail("unexpected argument " + std::string(flag));
    args.values[std::string(flag.substr(2))].emplace_back(argv[i + 1]);
  }
  return args;
}

fw::Status run(const Arguments& args) {
  auto config_path = args.one("config");
  auto ui_dir = args.one("ui-dir");
  auto icon_path = args.one("icon");
  auto endpoint = args.one("endpoint");
  auto pubkey = args.one("pubkey");
  auto pubkey_file = args.one("pubkey-file");
  auto output = args.one("output");
  // The first absent or repeated flag in this list's order is the one reported.
  for (const auto* required : {&config_path, &ui_dir, &icon_path, &endpoint, &pubkey, &pubkey_file, &output})
    if (!*required) return fw::fail(required->error());
  const auto asset_names = args.all("asset");
  // Page files are the one list that must not be empty; catalogue and capability lists may be.
  if (asset_names.empty()) return fw::fail("no page files given (--asset)");

  gen::Generated generated;
  auto configuration = gen::read_configuration(
      *config_path,
      {.update_endpoint = *endpoint, .updater_pubkey = *pubkey, .updater_pubkey_file = *pubkey_file});
  if (!configuration) return fw::fail(configuration.error());
  generated.configuration = std::move(*configuration);
  // Absent leaves updater_extra_ca empty, one value is kept, and two or more fail.
  if (auto extra_ca = args.all("extra-ca"); extra_ca.size() == 1) {
    generated.updater_extra_ca = extra_ca.front();
  } else if (!extra_ca.empty()) {
    return fw::fail("--extra-ca may be given once");
  }

  auto assets = gen::embed_assets(*ui_dir, asset_names);
  if (!assets) return fw::fail(assets.error());
  generated.assets = std::move(*assets);

  auto hashes = gen::script_hashes(*ui_dir, asset_names);
  if (!hashes) return fw::fail(hashes.error());
  generated.script_hashes = std::move(*hashes);

  auto icon = gen::decode_icon(*icon_path);
  if (!icon) return fw::fail(icon.error());
  generated.icon = std::move(*icon);

  auto access = gen::resolve_access(args.all("catalogue"), args.all("capability"));
  if (!access) return fw::fail(access.error());
  generated.access = std::move(*access);

  // Opened only after every input has been read, so a failing input never truncates an existing
  // output file. Closing before the state test makes an error while flushing count as a failure
  // too.
  std::ofstream out(*output, std::ios::binary | std::ios::trunc);
  out << gen::emit_context_source(generated);
  out.close();
  if (!out) return fw::fail(*output + ": cannot be written");
  return {};
}

}  // namespace

// Exit status 2 means the command line could not be parsed and the usage text follows; 1 means a
// later step failed.
int main(int argc, char** argv) {
  auto args = parse_arguments(argc, argv);
  if (!args) {
    std::fprintf(stderr, "mekado-config-gen: %s\n%s", args.error().c_str(), kUsage.data());
    return 2;
  }
  if (auto done = run(*args); !done) {
    std::fprintf(stderr, "mekado-config-gen: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
