// The compiled-in context against the files it was generated from.
#include "config/context.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <brotli/decode.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mekado::config {
namespace {

// Reads a file from MEKADO_UI_DIR in full, taking the length from GLib so that embedded NUL bytes
// survive; any read failure yields an empty string, which the asset test rejects before comparing.
std::string read_ui_file(const std::string& name) {
  g_autofree gchar* path = g_build_filename(MEKADO_UI_DIR, name.c_str(), nullptr);
  g_autofree gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return {};
  return std::string(contents, length);
}

// Restores '=' padding to a multiple of four before decoding, because the updater key is stored
// unpadded; e.g. a 150-character text gains two '=' and decodes to 112 bytes.
std::string base64_decode(std::string text) {
  while (text.size() % 4 != 0) text.push_back('=');
  gsize length = 0;
  g_autofree guchar* decoded = g_base64_decode(text.c_str(), &length);
  return std::string(reinterpret_cast<const char*>(decoded), length);
}

class ContextTest : public ::testing::Test {
 protected:
  // Each test gets a freshly built context; a failed build is a fatal SetUp failure, so the test
  // body never runs on an empty context.
  void SetUp() override {
    auto built = build_context();
    ASSERT_TRUE(built) << built.error();
    context = std::move(*built);
  }
  fw::Context context;
};

TEST_F(ContextTest, IdentityIsTheProductsAndTheVersionIsParsed) {
  const auto& identity = context.identity;
  EXPECT_EQ(identity.product_name, "Mekado");
  EXPECT_EQ(identity.identifier, "com.mekado.desktop");
  EXPECT_EQ(identity.description, "Mekado masaustu kabugu");
  EXPECT_EQ(identity.package_name, "mekado-desktop");
  // The version must come out parsed into the numbers 0, 1 and 29, with no pre-release part.
  EXPECT_EQ(identity.version.major, 0u);
  EXPECT_EQ(identity.version.minor, 1u);
  EXPECT_EQ(identity.version.patch, 29u);
  EXPECT_TRUE(identity.version.pre.empty());
}

TEST_F(ContextTest, TheOneWindowIsTheCentredResizableMainWindow) {
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& w = context.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Mekado");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 840));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(960, 600));
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focus);
}

TEST_F(ContextTest, NoPolicyNoFreezingNoAssetProtocolAndTheGlobalBridge) {
  EXPECT_EQ(context.security.csp, "");
  EXPECT_FALSE(context.security.freeze_prototype);
  EXPECT_FALSE(context.security.asset_protocol);
  EXPECT_TRUE(context.global_bridge);
  // Vector equality also fixes the order of the icon files, not only which ones are listed.
  EXPECT_EQ(context.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns"}));
}

// One page file: the path it is looked up by, its file name under MEKADO_UI_DIR, and the MIME type
// it must carry.
struct AssetCase {
  const char* path;
  const char* file;
  const char* mime;
};

class EmbeddedAssetTest : public ContextTest, public ::testing::WithParamInterface<AssetCase> {};

TEST_P(EmbeddedAssetTest, DecompressesToTheExactBytesOfThePageFile) {
  const auto& param = GetParam();
  const fw::EmbeddedAsset* asset = context.asset(param.path);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->path, param.path);
  EXPECT_EQ(asset->mime, param.mime);

  const std::string expected = read_ui_file(param.file);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(asset->size, expected.size());
  // One byte of room: a stored size that is too small shows up as a failed decode, not a truncation.
  std::string decoded(asset->size + 1, '\0');
  // Brotli treats this count as both input and output: the buffer's capacity going in, the bytes
  // written coming out; e.g. a 5000-byte page passes 5001 and must get 5000 back.
  std::size_t decoded_size = decoded.size();
  ASSERT_EQ(BrotliDecoderDecompress(asset->compressed.size(), asset->compressed.data(), &decoded_size,
                                    reinterpret_cast<std::uint8_t*>(decoded.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  decoded.resize(decoded_size);
  EXPECT_EQ(decoded, expected);
  // Compression must actually save space for each page file.
  EXPECT_LT(asset->compressed.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(PageFiles, EmbeddedAssetTest,
                         ::testing::Values(AssetCase{"/index.html", "index.html", "text/html"},
                                           AssetCase{"/strings.js", "strings.js", "text/javascript"},
                                           AssetCase{"/icon.svg", "icon.svg", "image/svg+xml"}));

// Lookup is by exact path: the root, a wrong case, a trailing slash, a directory prefix, a missing
// leading slash and an empty path must all miss.
TEST_F(ContextTest, OnlyTheThreePageFilesAreEmbedded) {
  EXPECT_EQ(context.assets.size(), 3u);
  for (const char* path : {"/", "/missing.html", "index.html", "/INDEX.HTML", "/index.html/",
                           "/ui/index.html", "/strings.js.map", ""})
    EXPECT_EQ(context.asset(path), nullptr) << path;
}

TEST_F(ContextTest, TheOneScriptHashIsTheSha256OfTheStringTableInPolicySourceForm) {
  const std::string strings = read_ui_file("strings.js");
  g_autofree gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, strings.data(), strings.size());
  std::string digest;
  // GLib gives the digest as 64 hex characters; each pair becomes one raw byte, 32 in all, because
  // the policy form base64-encodes the raw digest, not its hex.
  for (std::size_t i = 0; i < 64; i += 2)
    digest.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(digest.data()), digest.size());

  ASSERT_EQ(context.script_hashes.size(), 1u);
  EXPECT_EQ(context.script_hashes.front(), "'sha256-" + std::string(encoded) + "'");
}

TEST_F(ContextTest, DefaultIconIsThe32PixelMarkAsStraightRgba) {
  const auto& icon = context.default_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // 32 × 32 pixels × 4 bytes of RGBA is 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto pixel = [&](int x, int y) {
    // Rows are laid out one after another with a 32-pixel stride: pixel(16, 2) starts at byte (2 ×
    // 32 + 16) × 4 = 320.
    const auto* p = &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // The rounded corner is outside the square; the top edge's middle is the square's own colour
  // (#2a14b4), which catches swapped channels and a wrong row stride.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  // Rows 2 and 29 mirror each other (31 - 2 = 29), both just inside the square's top and bottom
  // edges.
  EXPECT_EQ(pixel(16, 2), (std::array<int, 4>{0x2a, 0x14, 0xb4, 0xff}));
  EXPECT_EQ(pixel(16, 29), (std::array<int, 4>{0x2a, 0x14, 0xb4, 0xff}));
}

TEST_F(ContextTest, PluginSettingsHoldExactlyDeepLinkAndUpdater) {
  std::vector<std::string> names;
  for (const auto& [name, text] : context.plugin_settings) names.push_back(name);
  // The names must come in this order, which the reads of entries 0 and 1 below rely on.
  ASSERT_EQ(names, (std::vector<std::string>{"deep-link", "updater"}));

  const auto deep_link = nlohmann::json::parse(context.plugin_settings[0].second);
  EXPECT_EQ(deep_link, nlohmann::json::parse(R"({"desktop": {"schemes": ["mekado"]}})"));

  const auto updater = nlohmann::json::parse(context.plugin_settings[1].second);
  ASSERT_TRUE(updater.is_object());
  // Two keys only: the endpoints list and the pubkey, nothing else.
  EXPECT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({MEKADO_EXPECTED_ENDPOINT}));
  ASSERT_TRUE(updater.at("pubkey").is_string());
}

TEST_F(ContextTest, UpdaterPubkeyIsTheUnpaddedBase64OfATwoLineMinisignKeyFile) {
  const auto updater = nlohmann::json::parse(context.plugin_settings.at(1).second);
  const std::string pubkey = updater.at("pubkey").get<std::string>();
  // 152 unpadded base64 characters decode to 152 × 3 / 4 = 114 bytes.
  ASSERT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey.find('='), std::string::npos);

  const std::string file = base64_decode(pubkey);
  // The 114 bytes are a 56-character comment line, a newline at index 56, a 56-character key line
  // at 57 to 112 and a final newline at 113.
  ASSERT_EQ(file.size(), 114u);
  EXPECT_EQ(file[56], '\n');
  EXPECT_EQ(file[113], '\n');
  const std::string comment = file.substr(0, 56);
  const std::string key_line = file.substr(57, 56);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;

  const std::string key = base64_decode(key_line);
  // The key line decodes to 42 bytes: the two-byte algorithm tag, the 8-byte key id at indexes 2
  // to 9, and a 32-byte Ed25519 public key.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key id, which minisign prints as the little-endian id bytes in hex.
  std::string key_id;
  // Walking from index 9 down to 2 prints the id bytes in reverse, as uppercase hex, 16 characters
  // in all.
  for (int i = 9; i >= 2; --i) {
    char hex[3];
    g_snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(key[static_cast<std::size_t>(i)]));
    key_id += hex;
  }
  EXPECT_TRUE(comment.ends_with(key_id)) << comment << " / " << key_id;

  // Only when that macro is empty is the decoded file also compared byte for byte with
  // MEKADO_UPDATER_KEY_FILE.
  if (std::string(MEKADO_EXPECTED_PUBKEY).empty()) {
    g_autofree gchar* contents = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(MEKADO_UPDATER_KEY_FILE, &contents, &length, nullptr));
    EXPECT_EQ(file, std::string(contents, length));
  }
}

// The whole table is checked in permissions_test; here, that the context carries it.
TEST_F(ContextTest, CarriesThePermissionTableForTheEventCommands) {
  for (const char* command :
       {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"}) {
    const auto* grants = context.access.grants_for(command);
    ASSERT_NE(grants, nullptr) << command;
    ASSERT_EQ(grants->size(), 1u) << command;
    const auto& grant = grants->front();
    EXPECT_EQ(grant.origin, fw::acl::OriginKind::Local) << command;
    EXPECT_EQ(grant.remote_pattern, "") << command;
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << command;
    EXPECT_TRUE(grant.webviews.empty()) << command;
  }
  // 108 commands in the whole table, the same count permissions_test checks group by group.
  EXPECT_EQ(context.access.commands.size(), 108u);
  // The shell's own commands are decided without the table.
  EXPECT_EQ(context.access.grants_for("splash_locale"), nullptr);
  EXPECT_EQ(context.access.grants_for("splash_failure"), nullptr);
}

}  // namespace
}  // namespace mekado::config
