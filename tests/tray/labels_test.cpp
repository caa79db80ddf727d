/*
 * Checks the tray's text helpers. fill puts a value in place of the first "{}" of a template, and
 * labels_for picks a language's table of menu and notification texts. The tests pin down which
 * language codes choose Turkish and that the Turkish templates put the value before the word, or
 * after the percent sign.
 */
#include "tray/labels.hpp"

#include <gtest/gtest.h>

namespace mekado::tray {
namespace {

// Only the first "{}" is replaced and the inserted value is not scanned again: "{}{}" with "{}"
// stays "{}{}". A template without "{}" comes back unchanged.
TEST(Fill, ReplacesOnlyTheFirstPlaceholder) {
  struct Case {
    const char* template_text;
    const char* value;
    const char* expected;
  } cases[] = {
      {"Update to {}", "2.0.0", "Update to 2.0.0"},
      {"{} and {}", "a", "a and {}"},
      {"Show", "anything", "Show"},
      {"", "x", ""},
      {"{}", "", ""},
      {"%{}", "7", "%7"},
      {"{}{}", "{}", "{}{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.template_text);
    EXPECT_EQ(fill(c.template_text, c.value), c.expected);
  }
}

// The match is exact and case-sensitive: "TR", "tr-TR" and an empty code all get the English
// texts.
TEST(LabelsFor, OnlyExactlyTrSelectsTurkish) {
  struct Case {
    const char* lang;
    const char* show;
    const char* failed;
  } cases[] = {
      {"tr", "G\u00f6ster", "G\u00fcncelleme ba\u015far\u0131s\u0131z \u2014 yeniden dene"},
      {"TR", "Show", "Update failed \u2014 try again"},
      {"", "Show", "Update failed \u2014 try again"},
      {"en", "Show", "Update failed \u2014 try again"},
      {"tr-TR", "Show", "Update failed \u2014 try again"},
      {"de", "Show", "Update failed \u2014 try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(labels_for(c.lang).show_label, c.show);
    EXPECT_EQ(labels_for(c.lang).update_failed, c.failed);
  }
}

// Both templates take "0", but English puts "%" after the number and Turkish before it.
TEST(LabelsFor, PutsThePercentSignWhereEachLanguageDoes) {
  EXPECT_EQ(fill(labels_for("en").downloading_percent, "0"), "Downloading\u2026 0%");
  EXPECT_EQ(fill(labels_for("tr").downloading_percent, "0"), "\u0130ndiriliyor\u2026 %0");
  EXPECT_EQ(fill(labels_for("en").update_to, "1.4.0"), "Update to 1.4.0");
  EXPECT_EQ(fill(labels_for("tr").update_to, "1.4.0"), "1.4.0 s\u00fcr\u00fcm\u00fcne g\u00fcncelle");
  EXPECT_EQ(labels_for("tr").quit_label, "\u00c7\u0131k");
  EXPECT_EQ(labels_for("en").downloading, "Downloading\u2026");
}

// The body template takes the version, while the title has no placeholder and is compared as it
// stands.
TEST(LabelsFor, TheNotificationTextsTakeTheVersion) {
  EXPECT_EQ(fill(labels_for("en").update_ready_body, "1.4.0"),
            "Version 1.4.0 is ready to download. Install it from the tray icon.");
  EXPECT_EQ(fill(labels_for("tr").update_ready_body, "1.4.0"),
            "1.4.0 s\u00fcr\u00fcm\u00fc indirilmeye haz\u0131r. Tepsi simgesinden kurabilirsin.");
  EXPECT_EQ(labels_for("tr").update_ready_title, "Mekado g\u00fcncellemesi haz\u0131r");
  EXPECT_EQ(labels_for("").update_ready_title, "A Mekado update is ready");
}

}  // namespace
}  // namespace mekado::tray
