/*
 * Decides whether a page may run a command. The page address is parsed with GUri and classed as
 * local, meaning scheme app, host localhost and no explicit port, compared case-insensitively, or
 * else as remote. The command's grants are then scanned for one whose origin fits and whose window
 * or web-view globs match the request's labels. An address GUri cannot parse is not local and
 * matches no remote pattern, so any command from it is refused.
 */
#include "framework/acl/decision.hpp"

#include <memory>

#include <fnmatch.h>
#include <glib.h>

namespace mekado::fw::acl {

namespace {

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriFree>;

UriPtr parse(std::string_view url) {
  std::string text(url);
  // Parse errors are dropped: a null pointer is the only sign of failure, and callers treat it as
  // no match.
  return UriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

bool glob_any(const std::vector<std::string>& patterns, std::string_view label) {
  std::string text(label);
  for (const auto& pattern : patterns)
    if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
  return false;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

}  // namespace

bool is_local(std::string_view page_url) {
  auto uri = parse(page_url);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri.get());
  return lower(g_uri_get_scheme(uri.get())) == "app" && host && lower(host) == "localhost" &&
         g_uri_get_port(uri.get()) == -1;
}

bool matches_remote_pattern(std::string_view pattern, std::string_view page_url) {
  // "scheme://host:port", where port may be "*". The table's patterns name no path, so a pattern that
  // does is refused rather than half-matched.
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view scheme = pattern.substr(0, sep);
  std::string_view authority = pattern.substr(sep + 3);
  if (authority.find('/') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port = "";
  // The last colon splits off the port unless the authority ends in ']'. So "[::1]" keeps its
  // colons in the host, while "[::1]:8080" gives host "[::1]" and port "8080".
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.back() != ']') {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }

  auto uri = parse(page_url);
  if (!uri) return false;
  const char* page_host = g_uri_get_host(uri.get());
  if (!page_host || lower(g_uri_get_scheme(uri.get())) != lower(scheme)) return false;
  // GUri gives IPv6 hosts without their brackets; patterns write them with.
  std::string want_host = lower(host);
  if (want_host.size() > 2 && want_host.front() == '[' && want_host.back() == ']')
    want_host = want_host.substr(1, want_host.size() - 2);
  if (lower(page_host) != want_host) return false;
  if (port == "*") return true;
  int page_port = g_uri_get_port(uri.get());
  if (port.empty()) return page_port == -1;
  return std::to_string(page_port) == port;
}

std::optional<std::string> refusal(const Table& table, const Request& request) {
  bool local = is_local(request.page_url);
  // Shell commands skip the table only for local pages; from any other origin they need a grant
  // like framework commands.
  if (request.shell_command && local) return std::nullopt;
  if (const auto* grants = table.grants_for(request.command)) {
    for (const auto& grant : *grants) {
      // A local grant admits only local pages and a remote grant only pages that are not local, so
      // no remote pattern can admit the asset origin.
      bool origin_ok = grant.origin == OriginKind::Local
                           ? local
                           : !local && matches_remote_pattern(grant.remote_pattern, request.page_url);
      if (!origin_ok) continue;
      // A match in either list suffices; an empty list matches nothing.
      if (glob_any(grant.windows, request.window) || glob_any(grant.webviews, request.webview))
        return std::nullopt;
    }
  }
  return "Command " + std::string(request.command) + " not allowed by ACL";
}

}  // namespace mekado::fw::acl
