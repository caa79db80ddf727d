/*
 * Finds a newer release through the configured endpoints, then installs it and restarts into it.
 * Updater::build validates the configuration once; check tries the endpoints in order, parses the
 * first usable answer into a Manifest, picks this platform's entry and, when the version is newer,
 * copies everything the later steps need into an Update. download_and_install and restart then
 * work from that Update alone: the archive is fetched, verified with minisign, installed into the
 * bundle, and the process image is replaced.
 */
#include "framework/updater/updater.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <unistd.h>

#include "framework/updater/bundle_install.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/minisign.hpp"

namespace mekado::fw::updater {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; all other bytes are compared as they are.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_https(std::string_view endpoint) {
  constexpr std::string_view scheme = "https://";
  return endpoint.size() > scheme.size() && iequals(endpoint.substr(0, scheme.size()), scheme);
}

// The configured headers, with an Accept header of `accept` unless they already name one.
Headers with_accept(const Headers& headers, const char* accept) {
  Headers out = headers;
  for (const auto& header : headers) {
    // A header with any casing of "Accept" counts, and the copy is returned unchanged.
    if (iequals(header.first, "Accept")) return out;
  }
  out.emplace_back("Accept", accept);
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// Every check runs before the Updater exists, so a built Updater has at least one HTTPS endpoint,
// a known executable and a bundle folder around it; an is_directory error counts as not found.
Result<Updater> Updater::build(UpdaterConfig config) {
  if (config.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  for (const auto& endpoint : config.endpoints) {
    if (!is_https(endpoint)) return fail("The update endpoint is not an HTTPS address: " + endpoint);
  }
  if (config.executable.empty()) return fail("The running executable is not known");
  const std::string bundle = bundle_for_executable(config.executable);
  std::error_code error;
  if (bundle.empty() || !std::filesystem::is_directory(bundle, error)) {
    return fail("The application bundle was not found around " + config.executable);
  }
  return Updater(std::move(config));
}

Result<std::optional<Update>> Updater::check() const {
  // An override replaces the whole key list with that single key.
  const std::vector<std::string> keys = config_.target_override
                                            ? std::vector<std::string>{*config_.target_override}
                                            : platform_keys(config_.target);
  const std::string current = config_.current_version.to_string();
  const Headers headers = with_accept(config_.headers, "application/json");

  std::string last_error = "no update endpoint answered";
  for (const auto& endpoint : config_.endpoints) {
    // Placeholders are filled from config_.target even when an override chose the keys.
    const std::string url = rewrite_endpoint(endpoint, current, config_.target);
    auto response =
        http_get({.url = url, .headers = headers, .max_body_bytes = config_.transport.max_manifest_bytes},
                 config_.transport);
    // Transport failures, non-2xx statuses and malformed manifests are remembered and the next
    // endpoint is tried; when all fail, the last message is returned.
    if (!response) {
      last_error = response.error();
      continue;
    }
    if (!is_success(response->status)) {
      last_error = "the update endpoint " + url + " answered with status " + std::to_string(response->status);
      continue;
    }
    // 204 means no update and is answered before the body is read.
    if (response->status == 204) return std::nullopt;

    nlohmann::json value;
    try {
      value = nlohmann::json::parse(response->body.begin(), response->body.end());
    } catch (const nlohmann::json::parse_error& e) {
      // A body that is not JSON ends the check here instead of moving on to the next endpoint.
      return fail("the updater response from " + url + " is not JSON: " + e.what());
    }
    auto manifest = parse_manifest(value);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }

    // Before the versions: a manifest without this platform is an error even when it offers nothing newer.
    auto picked = pick_platform(*manifest, keys);
    if (!picked) return fail(picked.error());
    // Only a strictly greater version counts; an equal or older one means no update.
    if (!(manifest->version > config_.current_version)) return std::nullopt;

    Update update;
    update.version = manifest->version.to_string();
    update.current_version = current;
    update.notes = manifest->notes;
    update.pub_date = manifest->pub_date;
    update.target = picked->first;
    update.download_url = picked->second.url;
    update.signature = picked->second.signature;
    update.raw = std::move(value);
    update.headers = config_.headers;
    update.pubkey = config_.pubkey;
    // The bundle is found again from the executable, as build did.
    update.bundle = bundle_for_executable(config_.executable);
    update.executable = config_.executable;
    update.args = config_.args;
    update.before_exit = config_.before_exit;
    update.transport = config_.transport;
    return update;
  }
  return fail(last_error);
}

Status download_and_install(const Update& update, const ChunkCallback& on_chunk,
                            const std::function<void()>& on_done) {
  HttpRequest request{.url = update.download_url,
                      .headers = with_accept(update.headers, "application/octet-stream"),
                      .max_body_bytes = update.transport.max_archive_bytes};
  // The caller's callback sees only each chunk's size and the total when known.
  if (on_chunk) {
    request.on_chunk = [&on_chunk](std::span<const unsigned char> chunk, std::optional<std::uint64_t> total) {
      on_chunk(chunk.size(), total);
    };
  }
  auto response = http_get(request, update.transport);
  if (!response) return fail(response.error());
  if (!is_success(response->status)) {
    return fail("Download request failed with status: " + std::to_string(response->status));
  }
  // Runs once the whole body has arrived, before verification, so it also runs when the signature
  // then fails.
  if (on_done) on_done();
  // The archive reaches install_bundle only after both minisign checks pass.
  if (auto verified = verify_minisign(response->body, update.signature, update.pubkey); !verified) {
    return verified;
  }
  return install_bundle(response->body, update.bundle);
}

Status restart(const Update& update) {
  if (update.executable.empty()) return fail("The executable to restart is not known");
  std::vector<std::string> args = update.args;
  // Without configured arguments, the new image gets just the executable path as its argv.
  if (args.empty()) args.push_back(update.executable);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // data() gives writable pointers into the local copy `args`, which lives through the execv call.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Whatever the process still has buffered would be lost with its image.
  std::fflush(nullptr);
  ::execv(update.executable.c_str(), argv.data());
  // execv returns only on failure, so reaching this line means errno holds the reason.
  return fail("Cannot restart " + update.executable + ": " + std::strerror(errno));
}

}  // namespace mekado::fw::updater
