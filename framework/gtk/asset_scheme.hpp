#pragma once
// The asset origin app://localhost/: embedded files, stored brotli-compressed, served decompressed.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace mekado::fw::gtk {

inline constexpr const char* asset_scheme = "app";
inline constexpr std::string_view asset_host = "localhost";

// The bytes of `asset` as the page sees them.
Result<std::string> decompress(const EmbeddedAsset& asset);

// Answers one request of the scheme from `context` (nullptr: nothing is served any more).
void serve_asset(WebKitURISchemeRequest* request, const Context* context) noexcept;

// The address a configured window url stands for: one without a scheme is a path of the asset origin.
std::string resolve_window_url(std::string_view url);

}  // namespace mekado::fw::gtk
