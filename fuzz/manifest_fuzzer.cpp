// The update manifest reader and its helpers on hostile input. The first byte chooses what the rest is:
//   'm'  a manifest's JSON text
//   'd'  a pub_date value
//   'e'  the running version, put into an endpoint with every placeholder
// Beyond not crashing, each checks what must hold of an accepted value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/updater/manifest.hpp"
#include "framework/updater/rfc3339.hpp"

namespace {

using namespace mekado::fw;
using namespace mekado::fw::updater;

void check(bool holds) {
  if (!holds) std::abort();
}

const Target kLinux{.os = "linux", .arch = "x86_64", .bundle_kind = "bundle"};

void manifest(std::string_view text) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return;
  const auto parsed = parse_manifest(value);
  if (!parsed) {
    check(!parsed.error().empty());
    return;
  }
  // The offered version reads back as itself.
  const auto again = Version::parse(parsed->version.to_string());
  check(again.has_value() && *again == parsed->version && again->to_string() == parsed->version.to_string());
  // One form or the other, never both.
  check(!parsed->download || parsed->platforms.empty());
  const auto keys = platform_keys(kLinux);
  const auto picked = pick_platform(*parsed, keys);
  if (picked) {
    check(picked->first == keys[0] || picked->first == keys[1]);
    check(!picked->second.url.empty());
  } else {
    check(!parsed->download);
    check(parsed->platforms.count(keys[0]) == 0 && parsed->platforms.count(keys[1]) == 0);
    check(picked.error().find(keys[0] + " or " + keys[1]) != std::string::npos);
  }
}

void pub_date(std::string_view text) {
  const Status checked = check_rfc3339(text);
  const auto parsed = parse_manifest({{"version", "1.0.0"},
                                      {"url", "https://u.test/a"},
                                      {"signature", "s"},
                                      {"pub_date", std::string(text)}});
  check(parsed.has_value() == checked.has_value());
  if (!checked) {
    check(parsed.error() == "invalid value for `pub_date`: " + checked.error());
    return;
  }
  // The shortest complete form is 2024-01-01T00:00:00Z.
  check(text.size() >= 20 && (text[10] == 'T' || text[10] == 't'));
}

void endpoint(std::string_view version) {
  const std::string rewritten = rewrite_endpoint(
      "https://u.test/{{target}}/{{arch}}/{{bundle_type}}/%7B%7Bcurrent_version%7D%7D?v={{current_version}}",
      std::string(version), kLinux);
  check(rewritten.starts_with("https://u.test/linux/x86_64/bundle/"));
  for (const char c : rewritten) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte < 0x7f && byte != '+');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0]) {
    case 'm':
      manifest(rest);
      break;
    case 'd':
      pub_date(rest);
      break;
    case 'e':
      endpoint(rest);
      break;
    default:
      break;
  }
  return 0;
}
