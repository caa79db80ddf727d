/*
 * Checks parse_manifest, pick_platform, check_rfc3339 and rewrite_endpoint through parameterized
 * tables. Most manifests start from one of two base objects: kStatic, whose downloads sit in a
 * `platforms` map, or kDynamic, which carries a single top-level url and signature. `with`
 * overlays fields on a base object so that each row shows only what it changes. Read rows parse a
 * manifest and then pick among kLinuxKeys. Refused rows compare the error either whole or by
 * prefix. Date rows and endpoint rows test the two helpers directly.
 */
#include "framework/updater/manifest.hpp"

#include <gtest/gtest.h>

#include "framework/updater/rfc3339.hpp"

namespace mekado::fw::updater {
namespace {

using nlohmann::json;

// The order of this list decides which entry pick_platform answers, not the order of keys in the
// manifest: in the "both keys" row the bundle entry wins over the plain entry.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64-bundle", "linux-x86_64"};

// Manifest texts are built from these so that each case shows only what it is about.
json entry(const char* url, const char* signature = "c2ln") {
  // Every platform entry needs both a url and a signature, so the default signature here is only
  // filler; no row compares it.
  return {{"url", url}, {"signature", signature}};
}

// update() replaces each top-level key wholesale, so passing {"platforms", ...} swaps out the
// whole map instead of merging entries into it. A nullptr value sets the key to JSON null and does
// not remove it, which the "null optionals" row depends on.
json with(json object, const json& changes) {
  object.update(changes);
  return object;
}

// The static form. Its pub_date falls on 29 February of 2024, a leap year, so it is valid. The
// otherwise identical 2023 date appears among the refused rows.
const json kStatic = {
    {"version", "1.5.0"},
    {"notes", "Bug fixes"},
    {"pub_date", "2024-02-29T12:30:00Z"},
    {"platforms", {{"linux-x86_64-bundle", entry("https://example.test/a.tar.gz")}}},
};
// The dynamic form: no `platforms`, with url and signature at the top level. Its signature is the
// only one KeepsNotesAndPublicationDate reads back.
const json kDynamic = {
    {"version", "1.5.0"}, {"url", "https://example.test/d.tar.gz"}, {"signature", "ZHluYW1pYw=="}};

// One accepted manifest, with the version text it should parse to and the platform key and
// download url that pick_platform should answer for it.
struct ReadCase {
  const char* label;
  json manifest;
  const char* version;
  const char* key;  // the platform key pick_platform answers for kLinuxKeys
  const char* url;
};

// googletest finds this overload by argument-dependent lookup and uses the label to name the row,
// instead of printing the JSON value.
void PrintTo(const ReadCase& each, std::ostream* os) { *os << each.label; }

class ManifestReads : public testing::TestWithParam<ReadCase> {};

// The ASSERTs stop the test before `*manifest` or `picked->` is used on a failed result, and
// stream the parser's error so a failure shows its reason.
TEST_P(ManifestReads, ToTheOfferedVersionAndTheDownloadForThisPlatform) {
  const ReadCase& c = GetParam();
  const auto manifest = parse_manifest(c.manifest);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version.to_string(), c.version);
  const auto picked = pick_platform(*manifest, kLinuxKeys);
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_EQ(picked->first, c.key);
  EXPECT_EQ(picked->second.url, c.url);
}

// The rows show these rules. A leading "v" is dropped. `name` is read only when `version` is
// missing. When both are present, `version` wins. A dynamic manifest answers under the first key
// of kLinuxKeys. The static form ignores top-level url and signature even when they have the wrong
// type. Unknown keys are ignored, and a null notes, pub_date or platforms counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestReads,
    testing::Values(
        ReadCase{"static", kStatic, "1.5.0", "linux-x86_64-bundle", "https://example.test/a.tar.gz"},
        ReadCase{"dynamic answers its own entry under the first key", kDynamic, "1.5.0",
                 "linux-x86_64-bundle", "https://example.test/d.tar.gz"},
        ReadCase{"leading v", with(kStatic, {{"version", "v1.5.0"}}), "1.5.0", "linux-x86_64-bundle",
                 "https://example.test/a.tar.gz"},
        ReadCase{"name instead of version",
                 {{"name", "v2.0.0-rc.1"}, {"url", "https://e.test/n"}, {"signature", "s"}},
                 "2.0.0-rc.1",
                 "linux-x86_64-bundle",
                 "https://e.test/n"},
        ReadCase{"version wins over name", with(kDynamic, {{"name", "9.9.9"}}), "1.5.0",
                 "linux-x86_64-bundle", "https://example.test/d.tar.gz"},
        ReadCase{"both keys: the first one",
                 with(kStatic, {{"platforms",
                                 {{"linux-x86_64", entry("https://e.test/plain")},
                                  {"linux-x86_64-bundle", entry("https://e.test/bundle")}}}}),
                 "1.5.0", "linux-x86_64-bundle", "https://e.test/bundle"},
        ReadCase{"only the key without the bundle kind",
                 with(kStatic, {{"platforms",
                                 {{"darwin-x86_64-app", entry("https://e.test/mac")},
                                  {"linux-x86_64", entry("https://e.test/plain")}}}}),
                 "1.5.0", "linux-x86_64", "https://e.test/plain"},
        ReadCase{"static form ignores top-level url and signature",
                 with(kStatic, {{"url", 5}, {"signature", 6}}), "1.5.0", "linux-x86_64-bundle",
                 "https://example.test/a.tar.gz"},
        ReadCase{"unknown keys and null optionals",
                 with(kDynamic,
                      {{"notes", nullptr}, {"pub_date", nullptr}, {"platforms", nullptr}, {"extra", {1}}}),
                 "1.5.0", "linux-x86_64-bundle", "https://example.test/d.tar.gz"}));

// The static manifest has no top-level download, while the dynamic one has one. The dynamic one's
// notes and pub_date stay empty, and its signature text is kept as given.
TEST(Manifest, KeepsNotesAndPublicationDate) {
  const auto manifest = parse_manifest(kStatic);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->notes, "Bug fixes");
  EXPECT_EQ(manifest->pub_date, "2024-02-29T12:30:00Z");
  EXPECT_FALSE(manifest->download.has_value());
  const auto dynamic = parse_manifest(kDynamic);
  ASSERT_TRUE(dynamic.has_value()) << dynamic.error();
  EXPECT_FALSE(dynamic->notes.has_value());
  EXPECT_FALSE(dynamic->pub_date.has_value());
  EXPECT_EQ(dynamic->download->signature, "ZHluYW1pYw==");
}

// Exact pins the whole error. Prefix only pins the start and requires some reason after it, for
// errors whose detail is not fixed by these rows.
enum class Match { Exact, Prefix };

struct RefusedCase {
  const char* label;
  json manifest;
  std::string error;
  Match match;
};

void PrintTo(const RefusedCase& each, std::ostream* os) { *os << each.label; }

class ManifestRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(ManifestRefused, WithAnErrorThatSaysWhy) {
  const RefusedCase& c = GetParam();
  const auto manifest = parse_manifest(c.manifest);
  ASSERT_FALSE(manifest.has_value()) << "accepted: " << c.manifest.dump();
  // Exact rows have their whole error text pinned by the table.
  if (c.match == Match::Exact) {
    EXPECT_EQ(manifest.error(), c.error);
  } else {
    // A prefix row passes only if the error starts with the prefix and is strictly longer. An
    // error that stops at "invalid value for `version`: " fails the second check.
    EXPECT_TRUE(manifest.error().starts_with(c.error)) << manifest.error();
    EXPECT_GT(manifest.error().size(), c.error.size()) << "no reason after the prefix";
  }
}

// Shared by the pub_date rows. One of them also pins the full reason for 2023-02-29, which names
// the month's 28 days.
const std::string kBadDate = "invalid value for `pub_date`: ";

// Type errors name the JSON type found and the type expected. Platform errors quote the platform
// key. A broken entry under any platform refuses the whole manifest: the windows-x86_64 row fails
// even though it also has a complete linux-x86_64-bundle entry. A url has to be a full address, so
// "/a.tar.gz" is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestRefused,
    testing::Values(
        RefusedCase{"not an object", json::array({kStatic}),
                    "the updater response is an array, not a JSON object", Match::Exact},
        RefusedCase{"no version",
                    {{"url", "https://e.test/x"}, {"signature", "s"}},
                    "the `version` field was not set on the updater response",
                    Match::Exact},
        RefusedCase{"version of the wrong type", with(kDynamic, {{"version", 150}}),
                    "the `version` field of the updater response is a number, not a string", Match::Exact},
        RefusedCase{"version not semantic", with(kDynamic, {{"version", "1.5"}}),
                    "invalid value for `version`: ", Match::Prefix},
        RefusedCase{"name not semantic",
                    {{"name", "latest"}, {"url", "https://e.test/x"}, {"signature", "s"}},
                    "invalid value for `name`: ",
                    Match::Prefix},
        RefusedCase{"dynamic without url",
                    {{"version", "1.0.0"}, {"signature", "s"}},
                    "the `url` field was not set on the updater response",
                    Match::Exact},
        RefusedCase{"dynamic without signature",
                    {{"version", "1.0.0"}, {"url", "https://e.test/x"}},
                    "the `signature` field was not set on the updater response",
                    Match::Exact},
        RefusedCase{"dynamic url not an address", with(kDynamic, {{"url", "not an address"}}),
                    "invalid value for `url` of the updater response: ", Match::Prefix},
        RefusedCase{"notes of the wrong type", with(kStatic, {{"notes", json::array()}}),
                    "the `notes` field of the updater response is an array, not a string", Match::Exact},
        RefusedCase{"pub_date of the wrong type", with(kStatic, {{"pub_date", 1700000000}}),
                    "the `pub_date` field of the updater response is a number, not a string", Match::Exact},
        RefusedCase{"pub_date with a space", with(kStatic, {{"pub_date", "2024-02-29 12:30:00Z"}}), kBadDate,
                    Match::Prefix},
        RefusedCase{"pub_date 29 February of a common year",
                    with(kStatic, {{"pub_date", "2023-02-29T12:30:00Z"}}),
                    kBadDate + "day 29 is out of range for 2023-02, which has 28 days", Match::Exact},
        RefusedCase{"pub_date without offset", with(kStatic, {{"pub_date", "2024-02-29T12:30:00"}}), kBadDate,
                    Match::Prefix},
        RefusedCase{"platforms not an object", with(kStatic, {{"platforms", json::array()}}),
                    "the `platforms` field of the updater response is an array, not an object", Match::Exact},
        RefusedCase{"platform entry not an object", with(kStatic, {{"platforms", {{"linux-x86_64", "url"}}}}),
                    "the platform `linux-x86_64` of the updater response is a string, not an object",
                    Match::Exact},
        RefusedCase{
            "platform entry without signature",
            with(kStatic, {{"platforms",
                            {{"linux-x86_64-bundle", entry("https://e.test/a")},
                             {"windows-x86_64", {{"url", "https://e.test/w"}}}}}}),
            "the `signature` field was not set on the platform `windows-x86_64` of the updater response",
            Match::Exact},
        RefusedCase{"platform entry without url",
                    with(kStatic, {{"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}}),
                    "the `url` field was not set on the platform `linux-x86_64` of the updater response",
                    Match::Exact},
        RefusedCase{"platform url of the wrong type",
                    with(kStatic, {{"platforms", {{"linux-x86_64", {{"url", 1}, {"signature", "s"}}}}}}),
                    "the `url` field of the platform `linux-x86_64` of the updater response is a number, not "
                    "a string",
                    Match::Exact},
        RefusedCase{"platform url not an address",
                    with(kStatic, {{"platforms", {{"linux-x86_64", entry("/a.tar.gz")}}}}),
                    "invalid value for `url` of the platform `linux-x86_64` of the updater response: ",
                    Match::Prefix}));

// The only entry is for darwin, so neither Linux key matches. The error lists both keys in the
// order of kLinuxKeys, joined by "or".
TEST(PickPlatform, NamesBothKeysWhenNeitherIsPresent) {
  const auto manifest =
      parse_manifest(with(kStatic, {{"platforms", {{"darwin-x86_64-app", entry("https://e.test/m")}}}}));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  const auto picked = pick_platform(*manifest, kLinuxKeys);
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error(),
            "the platform linux-x86_64-bundle or linux-x86_64 was not found in the response "
            "`platforms` object");
}

struct DateCase {
  const char* text;
  const char* reason;  // nullptr: valid; otherwise a piece of the error
};

void PrintTo(const DateCase& each, std::ostream* os) { *os << '"' << each.text << '"'; }

class PublicationDate : public testing::TestWithParam<DateCase> {};

// A row passes when a valid date is accepted, or when an invalid date's error contains the row's
// fragment anywhere in it.
TEST_P(PublicationDate, IsCheckedAsRfc3339) {
  const DateCase& c = GetParam();
  const Status checked = check_rfc3339(c.text);
  if (c.reason == nullptr) {
    EXPECT_TRUE(checked.has_value()) << checked.error();
  } else {
    ASSERT_FALSE(checked.has_value());
    EXPECT_NE(checked.error().find(c.reason), std::string::npos) << checked.error();
  }
}

// Lower-case "t" and "z" are accepted, as are up to nine fraction digits and a "-00:00" offset.
// Second 60 passes only at 23:59 UTC: 15:59:60 at -08:00 is 23:59:60 UTC, while 12:30:60Z is
// refused as a leap second. 2000 is a leap year but 1900 is not. In "2024-02-29 12:30:00Z" the
// space sits at index 10, right after the ten characters of the date. A non-ASCII byte is named in
// hex, as 0xC3.
INSTANTIATE_TEST_SUITE_P(
    Table, PublicationDate,
    testing::Values(
        DateCase{"2024-02-29T12:30:00Z", nullptr}, DateCase{"2000-02-29t00:00:00z", nullptr},
        DateCase{"2024-12-31T23:59:59.123456789+14:00", nullptr},
        DateCase{"1985-04-12T23:20:50.52-00:00", nullptr}, DateCase{"2016-12-31T23:59:60Z", nullptr},
        DateCase{"2016-12-31T15:59:60-08:00", nullptr}, DateCase{"2024-04-30T00:00:00+05:30", nullptr},
        // Days per month and leap years.
        DateCase{"2023-02-29T00:00:00Z", "day 29 is out of range"},
        DateCase{"1900-02-29T00:00:00Z", "1900-02"}, DateCase{"2024-04-31T00:00:00Z", "day 31"},
        DateCase{"2024-01-00T00:00:00Z", "day 00"}, DateCase{"2024-13-01T00:00:00Z", "month 13"},
        DateCase{"2024-00-01T00:00:00Z", "month 00"},
        // The separator and the zone.
        DateCase{"2024-02-29 12:30:00Z",
                 "expected 'T' between the date and the time at offset 10, found ' '"},
        DateCase{"2024-02-29", "found the end of the text"}, DateCase{"2024-02-29T12:30:00", "expected 'Z'"},
        DateCase{"2024-02-29T12:30:00+0100", "expected ':' in the offset"},
        DateCase{"2024-02-29T12:30:00+24:00", "offset hour 24"},
        DateCase{"2024-02-29T12:30:00Z ", "unexpected text"},
        DateCase{"2024-02-29T12:30:00ZZ", "unexpected text"},
        // The time.
        DateCase{"2024-02-29T24:00:00Z", "hour 24"}, DateCase{"2024-02-29T12:60:00Z", "minute 60"},
        DateCase{"2024-02-29T12:30:61Z", "second 61"}, DateCase{"2024-02-29T12:30:60Z", "leap second"},
        DateCase{"2024-02-29T12:30:00.Z", "fraction"},
        DateCase{"2024-02-29T1:30:00Z", "2 digits for the hour"},
        DateCase{"24-02-29T12:30:00Z", "4 digits for the year"}, DateCase{"+2024-02-29T12:30:00Z", "year"},
        DateCase{"2024-2-29T12:30:00Z", "2 digits for the month"}, DateCase{"", "found the end of the text"},
        DateCase{"2024-02-29T12:30:00\xc3\xa9", "0xC3"}));

// One endpoint template, the current version put into it, and the address expected back.
struct EndpointCase {
  const char* label;
  const char* endpoint;
  const char* version;
  const char* expected;
};

void PrintTo(const EndpointCase& each, std::ostream* os) { *os << each.label; }

class Endpoint : public testing::TestWithParam<EndpointCase> {};

// The target comes from macos_target(). The "plain" row shows what it fills in: darwin for
// {{target}}, x86_64 for {{arch}} and app for {{bundle_type}}.
TEST_P(Endpoint, HasItsPlaceholdersReplaced) {
  const EndpointCase& c = GetParam();
  EXPECT_EQ(rewrite_endpoint(c.endpoint, c.version, macos_target()), c.expected);
}

// A placeholder is replaced in its literal form and in its upper-case percent-encoded form, every
// time it occurs. Lower-case escapes are left alone. In the version, "+" becomes %2B, and control
// bytes, DEL and non-ASCII bytes become upper-case %XX, while the space and "/" pass through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Endpoint,
    testing::Values(
        EndpointCase{"no placeholders", "https://u.test/latest.json", "1.0.0", "https://u.test/latest.json"},
        EndpointCase{"plain", "https://u.test/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}",
                     "1.0.0", "https://u.test/darwin/x86_64/app/1.0.0"},
        EndpointCase{
            "encoded",
            "https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D-%7B%7Bbundle_type%7D%7D?v=%7B%7Bcurrent_"
            "version%7D%7D",
            "1.0.0", "https://u.test/darwin-x86_64-app?v=1.0.0"},
        EndpointCase{"every occurrence", "https://u.test/{{arch}}/{{arch}}?a={{arch}}%7B%7Barch%7D%7D",
                     "1.0.0", "https://u.test/x86_64/x86_64?a=x86_64x86_64"},
        EndpointCase{"plus in build metadata", "https://u.test/{{current_version}}", "1.0.0+build.5",
                     "https://u.test/1.0.0%2Bbuild.5"},
        EndpointCase{"control and non-ASCII bytes", "https://u.test/?v={{current_version}}",
                     "1.0.0-\x01\x1f\x7f\xc3\xa9 /", "https://u.test/?v=1.0.0-%01%1F%7F%C3%A9 /"},
        EndpointCase{"lower-case escapes are not placeholders", "https://u.test/%7b%7btarget%7d%7d", "1.0.0",
                     "https://u.test/%7b%7btarget%7d%7d"}));

}  // namespace
}  // namespace mekado::fw::updater
