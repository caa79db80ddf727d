#include "framework/updater/base64.hpp"

#include <gtest/gtest.h>

namespace mekado::fw::updater {
namespace {

struct DecodeCase {
  const char* text;
  Padding padding;
  const char* bytes;  // nullptr: refused
};

void PrintTo(const DecodeCase& each, std::ostream* os) { *os << '"' << each.text << '"'; }

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

// A signature or key text must have one spelling only, so everything a lenient decoder forgives is refused.
TEST_P(Base64Decode, AcceptsOnlyTheOneSpellingOfEachText) {
  const DecodeCase& c = GetParam();
  const auto decoded = base64_decode(c.text, c.padding);
  if (c.bytes == nullptr) {
    EXPECT_FALSE(decoded.has_value()) << "accepted";
  } else {
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    testing::Values(
        DecodeCase{"", Padding::Required, ""}, DecodeCase{"QUJD", Padding::Required, "ABC"},
        DecodeCase{"QUI=", Padding::Required, "AB"}, DecodeCase{"QQ==", Padding::Required, "A"},
        DecodeCase{"Pz8/", Padding::Required, "???"}, DecodeCase{"Pj4+", Padding::Required, ">>>"},
        DecodeCase{"QUI", Padding::Optional, "AB"}, DecodeCase{"QUI=", Padding::Optional, "AB"},
        DecodeCase{"QUI", Padding::Required, nullptr}, DecodeCase{"QUI==", Padding::Optional, nullptr},
        DecodeCase{"QQ=", Padding::Optional, nullptr}, DecodeCase{"Q", Padding::Optional, nullptr},
        // Unused low bits must be zero: "QR==" would otherwise be a second spelling of "A".
        DecodeCase{"QR==", Padding::Required, nullptr}, DecodeCase{"QUJ=", Padding::Required, nullptr},
        DecodeCase{"QU JD", Padding::Required, nullptr}, DecodeCase{"QUJD\n", Padding::Required, nullptr},
        DecodeCase{"QUJD=", Padding::Required, nullptr}, DecodeCase{"QU=D", Padding::Required, nullptr},
        DecodeCase{"QU-_", Padding::Required, nullptr},
        // libsodium alone reads every byte above 0x7f as '/'.
        DecodeCase{"QUJ\xca", Padding::Required, nullptr},
        DecodeCase{"Pz8\x80", Padding::Optional, nullptr}));

TEST(Base64Encode, WritesThePaddedStandardAlphabet) {
  EXPECT_EQ(base64_encode(std::string_view("")), "");
  EXPECT_EQ(base64_encode(std::string_view("A")), "QQ==");
  EXPECT_EQ(base64_encode(std::string_view("\xfb\xff", 2)), "+/8=");
}

}  // namespace
}  // namespace mekado::fw::updater
