#pragma once
// HTTPS GET over libcurl: certificate and host-name checks always on, only https for the request and every
// redirect, the system trust store plus an optional extra CA file of the build. No environment variable
// changes what is trusted; proxies are libcurl's usual ones (https_proxy, all_proxy, no_proxy), which see
// only the tunnel, so the certificate checks still reach the server itself.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/result.hpp"

namespace mekado::fw::updater {

struct Transport {
  std::chrono::seconds connect_timeout{30};
  // A transfer that receives no byte for this long is given up; a slow but moving one goes on.
  std::chrono::seconds stall_timeout{60};
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_archive_bytes = std::uint64_t{1} << 30;
  std::string extra_ca_file;  // empty: the system store only
  std::string user_agent;     // empty: the updater's own
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t max_body_bytes = 0;  // 0: no cap
  // Each chunk of a 2xx answer as it arrives, before it is kept, with the Content-Length when the server
  // sent a usable one. The body of another status is kept but not shown here: it is no progress.
  std::function<void(std::span<const unsigned char> chunk, std::optional<std::uint64_t> total)> on_chunk;
};

struct HttpResponse {
  long status = 0;
  std::vector<unsigned char> body;
  std::optional<std::uint64_t> content_length;
};

// The defaults, with the extra CA file this build was configured with (MEKADO_UPDATER_EXTRA_CA; empty in
// shipped builds).
Transport default_transport();

// A transport failure is an error; any HTTP status is a response. The User-Agent is the transport's, or
// "mekado-updater/<framework version>"; a User-Agent among the request's headers wins over both.
Result<HttpResponse> http_get(const HttpRequest& request, const Transport& transport);

}  // namespace mekado::fw::updater
