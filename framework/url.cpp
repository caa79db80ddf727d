#include "framework/url.hpp"

#include <array>

#include <glib.h>

namespace mekado::fw {

Result<Url> parse_url(std::string_view text) {
  const std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(),
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error);
  if (uri == nullptr) {
    std::string message = error != nullptr ? error->message : "not an absolute address";
    g_clear_error(&error);
    return fail(message);
  }
  Url url;
  url.scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  url.host = host != nullptr ? host : "";
  // GLib refuses to write back what it parsed when removing dot segments left a path starting with "//"
  // and there is no host ("x:/a/..//b"): that would read as a host. Such an address is refused here.
  gchar* normalised = g_uri_to_string(uri);
  g_uri_unref(uri);
  if (normalised == nullptr) return fail("cannot be written back as an address: " + owned);
  url.text = normalised;
  g_free(normalised);

  // These schemes name a server; without one the address leads nowhere.
  static constexpr std::array<std::string_view, 5> need_host = {"http", "https", "ws", "wss", "ftp"};
  for (auto scheme : need_host) {
    if (url.scheme == scheme && url.host.empty()) return fail("empty host in " + owned);
  }
  return url;
}

}  // namespace mekado::fw
