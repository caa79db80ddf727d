#pragma once
// The updater: asks the update endpoints for a signed manifest, and downloads, verifies and installs the
// offered bundle. Knows nothing of windows or trays; the shell drives it from its own threads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "framework/updater/http.hpp"
#include "framework/updater/platform_key.hpp"
#include "framework/version.hpp"

namespace mekado::fw::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file's text
  Headers headers;
  std::optional<std::string> target_override;  // a platform key to use instead of the build's own
  Version current_version;
  std::string executable;             // the running executable; fixes the bundle to replace
  std::vector<std::string> args;      // the process's arguments, program first, for the restart
  std::function<void()> before_exit;  // run when an install has to end the process
  Target target = build_target();
  Transport transport;  // time-outs, size caps, extra CA
};

// A found update: the offer and everything its download needs.
struct Update {
  std::string version;  // canonical semantic-version text
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;  // the platform key that matched
  std::string download_url;
  std::string signature;
  nlohmann::json raw;
  Headers headers;
  std::string pubkey;
  std::string bundle;      // the bundle the install replaces
  std::string executable;  // the running executable; the restart runs the same path in the new bundle
  std::vector<std::string> args;
  std::function<void()> before_exit;
  Transport transport;
};

// Called for each received chunk before it is kept: the chunk's length and the total size when known.
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fails without endpoints ("Updater does not have any endpoints set."), for an endpoint that is not
  // HTTPS, or when no bundle can be found around the executable.
  static Result<Updater> build(UpdaterConfig config);

  // Error, no update (nullopt), or the found update.
  Result<std::optional<Update>> check() const;

  const UpdaterConfig& config() const { return config_; }

 private:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  UpdaterConfig config_;
};

// Downloads the update (Accept "application/octet-stream"), verifies its signature, and replaces the
// bundle. `on_chunk` sees every chunk, `on_done` runs once the body is complete.
Status download_and_install(const Update& update, const ChunkCallback& on_chunk,
                            const std::function<void()>& on_done);

// Replaces this process with the bundle's executable (the path the update recorded), with the original
// arguments. Returns only on failure.
Status restart(const Update& update);

}  // namespace mekado::fw::updater
