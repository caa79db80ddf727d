// The build refuses an updater key or endpoint that the updater could not use.
#include "config/generator/updater_key.hpp"

#include <string>

#include <glib.h>
#include <gtest/gtest.h>

namespace mekado::config::gen {
namespace {

// Base64-encodes the bytes with GLib and then strips every trailing '=' pad. A 113-byte key file
// therefore comes back as 151 characters instead of 152, which is the form updater_pubkey is
// expected to answer for a key read from the file.
std::string encode(const std::string& bytes) {
  g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(encoded);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// Reads the whole key file. It answers an empty string on any read failure, so the test below
// stops at ASSERT_FALSE instead of comparing against an empty encoding.
std::string key_file_contents() {
  g_autofree gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(MEKADO_UPDATER_KEY_FILE, &contents, &length, nullptr)) return {};
  return std::string(contents, length);
}

TEST(UpdaterKeyTest, EmptyValueTakesTheKeyFileAndAGivenValueIsKept) {
  const std::string file = key_file_contents();
  ASSERT_FALSE(file.empty());
  // An empty value makes updater_pubkey read the given file. The result must equal the unpadded
  // encoding of the file's bytes.
  auto from_file = updater_pubkey("", MEKADO_UPDATER_KEY_FILE);
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(*from_file, encode(file));

  // A non-empty value is taken as it is. The nonexistent path shows that the file is not read in
  // that case.
  auto given = updater_pubkey(encode(file), "/nonexistent/updater.pub");
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(*given, encode(file));
}

TEST(UpdaterKeyTest, AKeyFromAnUnchangedMinisignFileIsTakenWithItsPad) {
  // minisign writes a 55-character comment line, so the file's base64 ends in one pad character.
  const std::string file =
      "untrusted comment: minisign public key 2ECDF59ED143A2AB\n"
      "RWSrokPRnvXNLkJeWRFP1iJcgyFQ5jB9a6UXl9zCw44+eZPGIwYI5A91\n";
  // The comment line is 56 bytes with its line feed and the key line is 57, for 113 bytes in all.
  // 113 = 3·37 + 2, so the encoding is 38 groups of 4, giving 152 characters that end in one '='.
  g_autofree gchar* padded = g_base64_encode(reinterpret_cast<const guchar*>(file.data()), file.size());
  ASSERT_EQ(std::string(padded).size(), 152u);
  ASSERT_EQ(std::string(padded).back(), '=');
  auto key = updater_pubkey(padded, "/nonexistent/updater.pub");
  ASSERT_TRUE(key) << key.error();
  // A given value keeps its single pad, unlike the file path, which answers the value without
  // pads.
  EXPECT_EQ(*key, padded);
}

// One refused value: name becomes the test's suffix, and error is a fragment that must appear
// somewhere in the refusal message.
struct BadKey {
  const char* name;
  std::string value;
  const char* error;
};

class BadUpdaterKeyTest : public ::testing::TestWithParam<BadKey> {};

TEST_P(BadUpdaterKeyTest, IsRefused) {
  // The real key file is passed, so any refusal comes from the value itself and not from a missing
  // file.
  auto key = updater_pubkey(GetParam().value, MEKADO_UPDATER_KEY_FILE);
  ASSERT_FALSE(key);
  // Matches the message by substring only, so wording around the fragment may change freely.
  EXPECT_NE(key.error().find(GetParam().error), std::string::npos) << key.error();
}

// Most cases below build on these two lines and change one thing: padding, line count, final line
// feed, line length or the key's first two characters.
const std::string kKeyLine = "RWSrokPRnvXNLkJeWRFP1iJcgyFQ5jB9a6UXl9zCw44+eZPGIwYI5A91";
const std::string kComment = "untrusted comment: minisign public key: 2ECDF59ED143A2AB";

INSTANTIATE_TEST_SUITE_P(
    Values, BadUpdaterKeyTest,
    ::testing::Values(
        BadKey{"TooMuchPadding", encode(kComment + "\n" + kKeyLine + "\n") + "==", "not standard base64"},
        BadKey{"NotBase64", "not base64!", "not standard base64"},
        BadKey{"KeyLineOnly", encode(kKeyLine + "\n"), "untrusted comment"},
        BadKey{"NoFinalLineFeed", encode(kComment + "\n" + kKeyLine), "56 characters"},
        BadKey{"SecretKeyFile",
               encode("untrusted comment: minisign encrypted secret key\n" + std::string(60, 'A') + "\n"),
               "56 characters"},
        BadKey{"NotEd25519", encode(kComment + "\n" + "RE" + kKeyLine.substr(2) + "\n"), "Ed25519"}),
    [](const auto& test) { return std::string(test.param.name); });

// accepted states whether check_update_endpoint must answer a value for the endpoint.
struct EndpointCase {
  const char* name;
  const char* endpoint;
  bool accepted;
};

class UpdateEndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(UpdateEndpointTest, OnlyAFixedHttpsAddressIsAccepted) {
  // Only acceptance is compared, never the error text.
  EXPECT_EQ(check_update_endpoint(GetParam().endpoint).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Values, UpdateEndpointTest,
    ::testing::Values(EndpointCase{"Https", "https://updates.mekado.invalid/latest.json", true},
                      EndpointCase{"LoopbackWithPort", "https://127.0.0.1:8443/latest.json", true},
                      EndpointCase{"PlainHttp", "http://updates.mekado.invalid/latest.json", false},
                      EndpointCase{"Query", "https://updates.mekado.invalid/latest.json?v=1", false},
                      EndpointCase{"Template", "https://updates.mekado.invalid/{{target}}/latest.json",
                                   false},
                      EndpointCase{"Empty", "", false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mekado::config::gen
