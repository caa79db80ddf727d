// Addresses and UTF-8 text from outside: what is accepted, what is refused, what is shown.
#include <gtest/gtest.h>

#include "framework/url.hpp"
#include "framework/utf8.hpp"

namespace mekado::fw {
namespace {

TEST(Utf8, AcceptsOnlyWellFormedText) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"T\xC3\xBCrk\xC3\xA7"
       "e",
       true},                      // Türkçe
      {"\xE2\x80\x94", true},      // em dash
      {"\xF0\x9F\x98\x80", true},  // U+1F600
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x80", false},          // cut off
      {"a\x80"
       "b",
       false},                                 // lone continuation
      {std::string("nul\0inside", 10), true},  // NUL is a valid code point
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyTextReplacesEachBadByte) {
  EXPECT_EQ(lossy_utf8("/a/\xFF\xFE/b"), "/a/\xEF\xBF\xBD\xEF\xBF\xBD/b");
  EXPECT_EQ(lossy_utf8("T\xC3\xBCrk"), "T\xC3\xBCrk");
  EXPECT_EQ(lossy_utf8("\xE2\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Url, ParsesAbsoluteAddressesAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    const char* normalised;
  } cases[] = {
      {"http://127.0.0.1:5173/", true, "http", "127.0.0.1", "http://127.0.0.1:5173/"},
      {"http://127.0.0.1:5173", true, "http", "127.0.0.1", "http://127.0.0.1:5173/"},
      {"HTTP://localhost:80/a?b#c", true, "http", "localhost", "http://localhost/a?b#c"},
      {"http://[::1]:8080/", true, "http", "::1", "http://[::1]:8080/"},
      {"app://localhost/", true, "app", "localhost", "app://localhost/"},
      {"about:blank", true, "about", "", "about:blank"},
      {"not a url", false},
      {"/relative/path", false},
      {"", false},
      {"http://", false},
      {"http:///path", false},
      // Dot segments that leave "//" at the start of a path without a host: GLib cannot write these back.
      {"https:/]/..//u.test/d.tar.gz", false},
      {"x:/a/..//b", false},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(url.error().empty());
      continue;
    }
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->text, c.normalised) << c.text;
  }
}

}  // namespace
}  // namespace mekado::fw
