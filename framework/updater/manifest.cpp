/*
 * Turns the JSON object an update endpoint answers into a Manifest, checking each field's type and
 * value and failing with a message that names the field and where it sits. parse_manifest reads
 * the version, optional notes and an RFC 3339 pub_date, then either a "platforms" object of
 * per-platform entries or a top-level url and signature, with parse_entry checking both forms
 * alike. pick_platform later chooses one entry for a list of keys, and rewrite_endpoint fills the
 * placeholders of an endpoint address before it is fetched.
 */
#include "framework/updater/manifest.hpp"

#include <string_view>

#include "framework/updater/rfc3339.hpp"
#include "framework/url.hpp"

namespace mekado::fw::updater {
namespace {

using nlohmann::json;

// Chooses the article from the first letter of the JSON type name, so "object" gives "an object"
// and "string" gives "a string".
std::string a_type(const json& value) {
  const std::string name = value.type_name();
  // find_first_of answers 0 only when the very first character is a vowel.
  const bool vowel = name.find_first_of("aeiou") == 0;
  return (vowel ? "an " : "a ") + name;
}

// A missing key and an explicit null both mean "not given": release tools write either.
const json* member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Three outcomes: nullopt when the key is absent or null, an error naming the key and its owner
// when the value has another JSON type, otherwise the string.
Result<std::optional<std::string>> optional_string(const json& object, std::string_view key,
                                                   std::string_view owner) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string())
    return fail("the `" + std::string(key) + "` field of " + std::string(owner) + " is " + a_type(*value) +
                ", not a string");
  return value->get<std::string>();
}

// One download: a valid address and a signature, both required.
Result<PlatformEntry> parse_entry(const json& object, const std::string& owner) {
  PlatformEntry entry;
  // The url must be present, a string, and accepted by parse_url; the parsed form is only checked,
  // and the original text is what is stored.
  const auto url = optional_string(object, "url", owner);
  if (!url) return fail(url.error());
  if (!*url) return fail("the `url` field was not set on " + owner);
  if (auto parsed = parse_url(**url); !parsed)
    return fail("invalid value for `url` of " + owner + ": " + parsed.error());
  entry.url = **url;
  const auto signature = optional_string(object, "signature", owner);
  if (!signature) return fail(signature.error());
  if (!*signature) return fail("the `signature` field was not set on " + owner);
  entry.signature = **signature;
  return entry;
}

// Escapes control bytes, DEL, '+' and every byte from 0x80 up as %XX with uppercase hex digits and
// leaves all others as they are, so "1.0.0+build" becomes "1.0.0%2Bbuild".
std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '+' || byte >= 0x80) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Text put in by one replacement is not searched again, so a value that looks like a placeholder
// stays as it is within its own pass.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Each search resumes at at + to.size(), just past the inserted text: replacing "{{arch}}" with
  // "x86_64" in "a{{arch}}b" gives "ax86_64b" and continues after "x86_64".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<Manifest> parse_manifest(const json& value) {
  constexpr std::string_view kOwner = "the updater response";
  // Any JSON type other than an object is refused before a field is read.
  if (!value.is_object()) return fail("the updater response is " + a_type(value) + ", not a JSON object");

  Manifest manifest;
  // "version" is read when present and not null, otherwise "name", so a response with both uses
  // "version"; with neither, the error names `version`.
  const std::string version_key = member(value, "version") != nullptr ? "version" : "name";
  const auto version_text = optional_string(value, version_key, kOwner);
  if (!version_text) return fail(version_text.error());
  if (!*version_text) return fail("the `version` field was not set on the updater response");
  auto version = Version::parse(**version_text);
  if (!version) return fail("invalid value for `" + version_key + "`: " + version.error());
  manifest.version = std::move(*version);

  auto notes = optional_string(value, "notes", kOwner);
  if (!notes) return fail(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(value, "pub_date", kOwner);
  if (!pub_date) return fail(pub_date.error());
  // pub_date is checked only when given; an absent or null one stays nullopt.
  if (*pub_date) {
    if (auto valid = check_rfc3339(**pub_date); !valid)
      return fail("invalid value for `pub_date`: " + valid.error());
  }
  manifest.pub_date = std::move(*pub_date);

  // With a non-null "platforms" the static form is taken and the function returns inside this
  // block, so top-level url and signature are never read and `download` stays empty; an empty
  // object yields no entries.
  if (const json* platforms = member(value, "platforms")) {
    if (!platforms->is_object())
      return fail("the `platforms` field of the updater response is " + a_type(*platforms) +
                  ", not an object");
    for (const auto& [key, entry] : platforms->items()) {
      const std::string owner = "the platform `" + key + "` of the updater response";
      if (!entry.is_object()) return fail(owner + " is " + a_type(entry) + ", not an object");
      auto parsed = parse_entry(entry, owner);
      if (!parsed) return fail(parsed.error());
      manifest.platforms.emplace(key, std::move(*parsed));
    }
    return manifest;
  }

  // Without "platforms" the response itself must carry url and signature (the dynamic form).
  auto download = parse_entry(value, std::string(kOwner));
  if (!download) return fail(download.error());
  manifest.download = std::move(*download);
  return manifest;
}

// A dynamic-form entry is returned whatever the keys, labelled with the first key; otherwise the
// keys are tried in order. With keys {"linux-x86_64-bundle", "linux-x86_64"} and only
// "linux-x86_64" present, that pair is returned; with neither present the error lists
// "linux-x86_64-bundle or linux-x86_64".
Result<std::pair<std::string, PlatformEntry>> pick_platform(const Manifest& manifest,
                                                            const std::vector<std::string>& keys) {
  if (keys.empty()) return fail("no platform key to look for in the updater response");
  if (manifest.download) return std::pair{keys.front(), *manifest.download};
  for (const std::string& key : keys) {
    if (const auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return *it;
  }
  std::string names;
  for (const std::string& key : keys) names += (names.empty() ? "" : " or ") + key;
  return fail("the platform " + names + " was not found in the response `platforms` object");
}

std::string rewrite_endpoint(std::string endpoint, const std::string& current_version, const Target& target) {
  const std::string version = percent_encode_version(current_version);
  // The pairs hold references to `version` and to the fields of `target`, all of which outlive the
  // loops below.
  const std::pair<std::string_view, const std::string&> encoded[] = {
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", target.os},
      {"%7B%7Barch%7D%7D", target.arch},
      {"%7B%7Bbundle_type%7D%7D", target.bundle_kind},
  };
  const std::pair<std::string_view, const std::string&> plain[] = {
      {"{{current_version}}", version},
      {"{{target}}", target.os},
      {"{{arch}}", target.arch},
      {"{{bundle_type}}", target.bundle_kind},
  };
  for (const auto& [placeholder, value] : encoded) replace_all(endpoint, placeholder, value);
  for (const auto& [placeholder, value] : plain) replace_all(endpoint, placeholder, value);
  return endpoint;
}

}  // namespace mekado::fw::updater
