#include "framework/gtk/asset_scheme.hpp"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include "framework/gtk/handles.hpp"

namespace mekado::fw::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
            std::string body) {
  // The body's length is passed to the response as its stream size.
  auto size = static_cast<gint64>(body.size());
  g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  std::string content_type(mime);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The content type alone does not reach the page's fetch(), which reads the headers; the response
  // takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void not_found(WebKitURISchemeRequest* request) {
  finish(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
}

}  // namespace

Result<std::string> decompress(const EmbeddedAsset& asset) {
  // The buffer is exactly the recorded size, so larger output fails the decode and smaller output
  // fails the check below; 90 bytes against a recorded 100 reports "has 90 bytes, not the recorded
  // 100".
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail("the embedded file " + std::string(asset.path) + " does not decompress");
  }
  if (decoded != asset.size) {
    return fail("the embedded file " + std::string(asset.path) + " has " + std::to_string(decoded) +
                " bytes, not the recorded " + std::to_string(asset.size));
  }
  return out;
}

void serve_asset(WebKitURISchemeRequest* request, const Context* context) noexcept {
  // A null context makes every request a 404.
  if (context == nullptr) return not_found(request);
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return not_found(request);
  const char* host = g_uri_get_host(uri);
  if (host == nullptr || std::string_view(host) != asset_host) return not_found(request);
  std::string_view path = g_uri_get_path(uri);
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = context->asset(path);
  if (asset == nullptr) return not_found(request);
  auto bytes = decompress(*asset);
  if (!bytes) {
    g_warning("[framework] %s", bytes.error().c_str());
    return finish(request, 500, "Internal Server Error", "text/plain; charset=utf-8", bytes.error());
  }
  finish(request, 200, "OK", asset->mime, std::move(*bytes));
}

std::string resolve_window_url(std::string_view url) {
  std::string text(url);
  g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
  if (scheme != nullptr) return text;
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return std::string(asset_scheme) + "://" + std::string(asset_host) + "/" + std::string(url);
}

}  // namespace mekado::fw::gtk
