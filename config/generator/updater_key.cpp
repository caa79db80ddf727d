#include "config/generator/updater_key.hpp"

#include <algorithm>
#include <string_view>

#include <glib.h>

namespace mekado::config::gen {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kKeyLineLength = 56;  // base64 of 42 bytes
constexpr std::size_t kKeyBytes = 42;       // "Ed", 8-byte key id, 32-byte Ed25519 key

std::string base64_without_padding(const std::string& bytes) {
  g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(encoded);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string base64_decode(std::string text) {
  while (text.size() % 4 != 0) text.push_back('=');
  gsize length = 0;
  g_autofree guchar* decoded = g_base64_decode(text.c_str(), &length);
  return std::string(reinterpret_cast<const char*>(decoded), length);
}

bool is_base64(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return kBase64Alphabet.find(c) != std::string_view::npos; });
}

// A wrong key would only show up when the first update is refused in the field, so the build
// checks the shape the updater relies on.
fw::Status check_public_key_file(const std::string& file) {
  const auto first_end = file.find('\n');
  if (first_end == std::string::npos) return fw::fail("not a minisign public-key file: no line feed");
  const std::string_view comment(file.data(), first_end);
  if (!comment.starts_with("untrusted comment: "))
    return fw::fail("not a minisign public-key file: the first line is not an untrusted comment");
  const std::string_view rest = std::string_view(file).substr(first_end + 1);
  if (rest.size() != kKeyLineLength + 1 || rest.back() != '\n')
    return fw::fail("not a minisign public-key file: the key line must be 56 characters and a line feed");
  const std::string key_line(rest.substr(0, kKeyLineLength));
  if (!is_base64(key_line)) return fw::fail("not a minisign public-key file: the key line is not base64");
  const std::string key = base64_decode(key_line);
  if (key.size() != kKeyBytes || !key.starts_with("Ed"))
    return fw::fail("not a minisign public-key file: the key is not a 42-byte Ed25519 key");
  return {};
}

}  // namespace

fw::Result<std::string> updater_pubkey(const std::string& value, const std::string& key_file) {
  std::string encoded = value;
  if (encoded.empty()) {
    g_autofree gchar* contents = nullptr;
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(key_file.c_str(), &contents, &length, &error))
      return fw::fail("updater public key: " + std::string(error->message));
    encoded = base64_without_padding(std::string(contents, length));
  }
  // A key copied from a real minisign file's base64 carries one pad character; the updater takes the
  // key with or without it, so the build does too, and only the value's body must be base64.
  std::string body = encoded;
  if (!body.empty() && body.back() == '=') body.pop_back();
  if (!is_base64(body)) return fw::fail("updater public key: not standard base64");
  if (auto checked = check_public_key_file(base64_decode(body)); !checked)
    return fw::fail("updater public key: " + checked.error());
  return encoded;
}

fw::Status check_update_endpoint(const std::string& endpoint) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(endpoint.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) return fw::fail("update endpoint \"" + endpoint + "\": " + error->message);
  if (std::string_view(g_uri_get_scheme(uri)) != "https")
    return fw::fail("update endpoint \"" + endpoint + "\": must be an https address");
  // Every installation asks the same address: no per-version or per-platform templates.
  if (g_uri_get_query(uri) != nullptr || g_uri_get_fragment(uri) != nullptr ||
      endpoint.find_first_of("{}") != std::string::npos)
    return fw::fail("update endpoint \"" + endpoint + "\": must have no query, fragment or placeholder");
  return {};
}

}  // namespace mekado::config::gen
