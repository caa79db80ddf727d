#include "config/generator/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace mekado::config::gen {

fw::Result<Icon> decode_icon(const std::string& png_path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(png_path.c_str(), &error);
  if (!loaded) return fw::fail(png_path + ": " + error->message);
  // An opaque PNG decodes to three channels; the context promises four.
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) != 4)
    return fw::fail(png_path + ": not an 8-bit RGBA image");

  Icon icon{.width = gdk_pixbuf_get_width(pixbuf), .height = gdk_pixbuf_get_height(pixbuf), .rgba = {}};
  const auto row_bytes = static_cast<std::size_t>(icon.width) * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  icon.rgba.reserve(row_bytes * static_cast<std::size_t>(icon.height));
  // Rows are padded to the stride in memory; the last row need not be.
  for (int y = 0; y < icon.height; ++y) {
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    icon.rgba.insert(icon.rgba.end(), row, row + row_bytes);
  }
  return icon;
}

}  // namespace mekado::config::gen
