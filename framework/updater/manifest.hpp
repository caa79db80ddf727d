#pragma once
// The update manifest an endpoint answers, static ("platforms") or dynamic ("url" + "signature").
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "framework/updater/platform_key.hpp"
#include "framework/version.hpp"

namespace mekado::fw::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry> platforms;  // static form
  std::optional<PlatformEntry> download;           // dynamic form
};

Result<Manifest> parse_manifest(const nlohmann::json& value);

// The first of `keys` present, or the dynamic form's entry; an error naming the keys otherwise.
Result<std::pair<std::string, PlatformEntry>> pick_platform(const Manifest& manifest,
                                                            const std::vector<std::string>& keys);

// The endpoint with its placeholders replaced, encoded forms first.
std::string rewrite_endpoint(std::string endpoint, const std::string& current_version, const Target& target);

}  // namespace mekado::fw::updater
