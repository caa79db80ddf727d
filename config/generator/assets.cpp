/*
 * Turns the listed page files into embedded assets and computes script hashes for the
 * content-security policy. For each name, embed_assets picks a content type from the file's
 * extension, reads the file from the page folder with GLib, compresses it with Brotli at the
 * highest quality and records the served path "/name" with the uncompressed size. The list is then
 * sorted by path and refused if two entries share one. script_hashes reads only the scripts and
 * hashes each with script_hash. In both, the first failing file ends the whole call with its
 * error.
 */
#include "config/generator/assets.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <brotli/encode.h>
#include <glib.h>

namespace mekado::config::gen {

namespace {

struct MimeType {
  std::string_view extension;
  std::string_view mime;
};

// Only these three suffixes are known, so any other page file (a stylesheet or image, say) makes
// embed_assets fail as a whole.
constexpr std::array kMimeTypes{
    MimeType{".html", "text/html"},
    MimeType{".js", "text/javascript"},
    MimeType{".svg", "image/svg+xml"},
};

// The first matching suffix wins; "app.json" matches none and fails with the file's name in the
// message.
fw::Result<std::string_view> mime_for(std::string_view name) {
  for (const auto& type : kMimeTypes)
    if (name.ends_with(type.extension)) return type.mime;
  return fw::fail(std::string(name) + ": no content type known for this file");
}

fw::Result<std::string> read_file(const std::string& path) {
  g_autofree gchar* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  // The length is kept alongside the contents so files holding zero bytes are copied whole into
  // the string.
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) return fw::fail(error->message);
  return std::string(contents, length);
}

fw::Result<std::vector<unsigned char>> brotli(const std::string& data) {
  // This is the worst-case output size for this input. A zero bound is treated as failure, as is a
  // failing encoder call.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()))
    return fw::fail("brotli compression failed");
  // On success size holds the bytes actually written, so the buffer shrinks to the compressed
  // length.
  out.resize(size);
  return out;
}

std::string path_join(const std::string& dir, const std::string& name) {
  // g_build_filename puts exactly one separator between the parts, so a ui_dir with or without a
  // trailing slash gives the same path.
  g_autofree gchar* joined = g_build_filename(dir.c_str(), name.c_str(), nullptr);
  return joined;
}

}  // namespace

fw::Result<std::vector<Asset>> embed_assets(const std::string& ui_dir,
                                            const std::vector<std::string>& names) {
  std::vector<Asset> assets;
  for (const auto& name : names) {
    auto mime = mime_for(name);
    if (!mime) return fw::fail(mime.error());
    auto contents = read_file(path_join(ui_dir, name));
    if (!contents) return fw::fail(contents.error());
    auto compressed = brotli(*contents);
    if (!compressed) return fw::fail(name + ": " + compressed.error());
    assets.push_back(Asset{.path = "/" + name,
                           .mime = std::string(*mime),
                           .compressed = std::move(*compressed),
                           .size = contents->size()});
  }
  // Sorting first lets adjacent_find catch duplicates: a name listed twice gives two equal "/name"
  // paths side by side.
  std::ranges::sort(assets, {}, &Asset::path);
  if (std::ranges::adjacent_find(assets, {}, &Asset::path) != assets.end())
    return fw::fail("two page files have the same path");
  return assets;
}

// Hashes the raw bytes with SHA-256 and base64-encodes the 32-byte digest, which gives 44
// characters ending in "=" inside the quotes.
std::string script_hash(const std::string& contents) {
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(contents.data()),
                    static_cast<gssize>(contents.size()));
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_autofree gchar* encoded = g_base64_encode(digest.data(), length);
  return "'sha256-" + std::string(encoded) + "'";
}

fw::Result<std::vector<std::string>> script_hashes(const std::string& ui_dir,
                                                   const std::vector<std::string>& names) {
  std::vector<std::string> hashes;
  for (const auto& name : names) {
    // Files not ending in ".js" are skipped without being read, so the result follows the order of
    // the scripts among names.
    if (!name.ends_with(".js")) continue;
    auto contents = read_file(path_join(ui_dir, name));
    if (!contents) return fw::fail(contents.error());
    hashes.push_back(script_hash(*contents));
  }
  return hashes;
}

}  // namespace mekado::config::gen
