/*
 * Table-driven tests of Version::parse, to_string and the comparison operators. Valid texts must
 * split into major, minor, patch, the dot-separated pre-release identifiers and the build
 * metadata, and print in a canonical form that parses back to itself. Invalid texts must fail with
 * an error naming the fault and quoting the input. Precedence is checked two ways: as a chain
 * where every pair is compared, and as separate lower/higher pairs. Build metadata must never
 * affect ordering or equality.
 */
#include "framework/version.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mekado::fw {
namespace {

// One accepted input with its expected parts; canonical is what to_string must print, which drops
// any leading 'v' prefixes, as the v1.2.3 and vv1.0.0 rows show.
struct ValidCase {
  const char* text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre;
  std::string build;
  const char* canonical;
};

// Found by gtest through argument-dependent lookup, so a failing row is named by its input text
// rather than by the struct's raw bytes.
void PrintTo(const ValidCase& each, std::ostream* os) { *os << '"' << each.text << '"'; }

class ValidVersion : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidVersion, ParsesIntoItsPartsAndPrintsCanonically) {
  const ValidCase& c = GetParam();
  const Result<Version> v = Version::parse(c.text);
  // ASSERT ends the test here, since the field checks below would read a result that holds no
  // value.
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->major, c.major);
  EXPECT_EQ(v->minor, c.minor);
  EXPECT_EQ(v->patch, c.patch);
  EXPECT_EQ(v->pre, c.pre);
  EXPECT_EQ(v->build, c.build);
  EXPECT_EQ(v->to_string(), c.canonical);
  // The canonical text is itself a version that reads back to the same value.
  const Result<Version> again = Version::parse(v->to_string());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->to_string(), c.canonical);
}

// Rows cover the v prefix, pre-release and build parts together and apart, hyphens inside
// identifiers, and alphanumeric identifiers with leading zeros such as 00a, which are allowed.
// They also cover the largest value each of the three numbers can hold, 2^64 - 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidVersion,
    testing::Values(
        ValidCase{"0.0.0", 0, 0, 0, {}, "", "0.0.0"}, ValidCase{"1.2.3", 1, 2, 3, {}, "", "1.2.3"},
        ValidCase{"v1.2.3", 1, 2, 3, {}, "", "1.2.3"}, ValidCase{"vv1.0.0", 1, 0, 0, {}, "", "1.0.0"},
        ValidCase{"10.20.30", 10, 20, 30, {}, "", "10.20.30"},
        ValidCase{"1.0.0-alpha", 1, 0, 0, {"alpha"}, "", "1.0.0-alpha"},
        ValidCase{"1.0.0-rc.1+build.5", 1, 0, 0, {"rc", "1"}, "build.5", "1.0.0-rc.1+build.5"},
        ValidCase{"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, "", "1.0.0-0.3.7"},
        ValidCase{"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, "", "1.0.0-x.7.z.92"},
        ValidCase{"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, "", "1.0.0-x-y-z.--"},
        ValidCase{"1.0.0-0a.00a", 1, 0, 0, {"0a", "00a"}, "", "1.0.0-0a.00a"},
        ValidCase{"1.0.0+20130313144700", 1, 0, 0, {}, "20130313144700", "1.0.0+20130313144700"},
        ValidCase{
            "1.0.0+001.exp-sha.5114f85", 1, 0, 0, {}, "001.exp-sha.5114f85", "1.0.0+001.exp-sha.5114f85"},
        ValidCase{
            "1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, "exp.sha.5114f85", "1.0.0-beta+exp.sha.5114f85"},
        ValidCase{"1.0.0-a+b-c", 1, 0, 0, {"a"}, "b-c", "1.0.0-a+b-c"},
        ValidCase{"18446744073709551615.18446744073709551615.18446744073709551615",
                  18446744073709551615u,
                  18446744073709551615u,
                  18446744073709551615u,
                  {},
                  "",
                  "18446744073709551615.18446744073709551615.18446744073709551615"},
        ValidCase{"0.1.29", 0, 1, 29, {}, "", "0.1.29"}));

// One refused input; the test only needs the error text to contain reason, not to equal it.
struct InvalidCase {
  const char* text;
  const char* reason;  // a piece of the error text that names what is wrong
};

void PrintTo(const InvalidCase& each, std::ostream* os) { *os << '"' << each.text << '"'; }

class InvalidVersion : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidVersion, IsRefusedWithAReason) {
  const InvalidCase& c = GetParam();
  const Result<Version> v = Version::parse(c.text);
  // If parse wrongly succeeds, the message prints what the input became; the ASSERT keeps error()
  // from being read below.
  ASSERT_FALSE(v.has_value()) << "accepted as " << v->to_string();
  EXPECT_NE(v.error().find(c.reason), std::string::npos) << v.error();
}

// Rows show that an input of only v's counts as empty, and that an upper-case V or surrounding
// space is not a number. A leading sign is refused as not MAJOR.MINOR.PATCH, and 2^64 overflows in
// any of the three positions. A '-' or '+' with nothing after it, such as the '-' directly before
// '+', is an empty identifier, and a second '+' is refused as a bad character.
INSTANTIATE_TEST_SUITE_P(
    Table, InvalidVersion,
    testing::Values(
        InvalidCase{"", "empty"}, InvalidCase{"v", "empty"}, InvalidCase{"vvv", "empty"},
        InvalidCase{"1", "expected MAJOR.MINOR.PATCH"}, InvalidCase{"1.2", "expected MAJOR.MINOR.PATCH"},
        InvalidCase{"1.2.3.4", "expected MAJOR.MINOR.PATCH"}, InvalidCase{"1..3", "minor is empty"},
        InvalidCase{"1.2.", "patch is empty"}, InvalidCase{".1.2", "major is empty"},
        InvalidCase{"01.2.3", "leading zero"}, InvalidCase{"1.02.3", "leading zero"},
        InvalidCase{"1.2.00", "leading zero"}, InvalidCase{"1.2.3-01", "leading zero"},
        InvalidCase{"1.2.3-rc.007", "leading zero"},
        InvalidCase{"18446744073709551616.0.0", "does not fit in 64 bits"},
        InvalidCase{"0.18446744073709551616.0", "does not fit in 64 bits"},
        InvalidCase{"0.0.99999999999999999999999", "does not fit in 64 bits"},
        InvalidCase{"1.2.x", "not a number"}, InvalidCase{"V1.2.3", "not a number"},
        InvalidCase{" 1.2.3", "not a number"}, InvalidCase{"1.2.3 ", "not a number"},
        InvalidCase{"+1.2.3", "expected MAJOR.MINOR.PATCH"},
        InvalidCase{"1.-2.3", "expected MAJOR.MINOR.PATCH"}, InvalidCase{"1.2.3-", "empty identifier"},
        InvalidCase{"1.2.3+", "empty identifier"}, InvalidCase{"1.2.3-a..b", "empty identifier"},
        InvalidCase{"1.2.3-a.", "empty identifier"}, InvalidCase{"1.2.3+a..b", "empty identifier"},
        InvalidCase{"1.2.3-a_b", "ASCII letters"}, InvalidCase{"1.2.3+b+c", "ASCII letters"},
        InvalidCase{"1.2.3-\xc3\xa9", "ASCII letters"}, InvalidCase{"1.2.3-+b", "empty identifier"}));

// Besides the reason, the error quotes the whole refused input between double quotes.
TEST(VersionErrors, NameTheRefusedText) {
  const Result<Version> v = Version::parse("1.2.x");
  ASSERT_FALSE(v.has_value());
  EXPECT_NE(v.error().find("\"1.2.x\""), std::string::npos) << v.error();
}

// Parses text the test expects to be valid. It records a failure if parsing fails and then returns
// a default Version, so the comparisons still run.
Version parsed(const char* text) {
  Result<Version> v = Version::parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << v.error();
  return v.value_or(Version{});
}

// Every pair (i, j) in the ascending list must compare as its indices do, which checks both
// directions and self-equality. For example, alpha.1 is below alpha.beta because a numeric
// identifier is lower than an alphanumeric one, and beta.2 is below beta.11 because numbers
// compare by value.
TEST(VersionPrecedence, FollowsTheChainOfTheSemVerExamples) {
  const std::vector<const char*> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                              "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                                              "2.1.0",       "2.1.1"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // i <=> j is a std::strong_ordering, which the Version comparison must match exactly.
      const auto expected = i <=> j;
      EXPECT_EQ(parsed(ascending[i]) <=> parsed(ascending[j]), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

struct OrderCase {
  const char* lower;
  const char* higher;
};

void PrintTo(const OrderCase& each, std::ostream* os) { *os << each.lower << " < " << each.higher; }

class VersionOrder : public testing::TestWithParam<OrderCase> {};

// Checks <, > and == separately, so none of the three operators can disagree with the table.
TEST_P(VersionOrder, LowerSortsBeforeHigher) {
  const Version lower = parsed(GetParam().lower);
  const Version higher = parsed(GetParam().higher);
  EXPECT_TRUE(lower < higher);
  EXPECT_TRUE(higher > lower);
  EXPECT_FALSE(lower == higher);
}

// The twenty-digit identifiers exceed 64 bits, yet they must be accepted and still ordered by
// value.
INSTANTIATE_TEST_SUITE_P(Table, VersionOrder,
                         testing::Values(
                             // Numbers compare as numbers, not as text.
                             OrderCase{"1.9.0", "1.10.0"}, OrderCase{"9.0.0", "10.0.0"},
                             OrderCase{"1.0.9", "1.0.10"}, OrderCase{"1.0.0-2", "1.0.0-10"},
                             OrderCase{"18446744073709551614.0.0", "18446744073709551615.0.0"},
                             // Numeric pre-release identifiers of any length order by value.
                             OrderCase{"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
                             // Numeric below alphanumeric, even when the alphanumeric one starts with digits.
                             OrderCase{"1.0.0-999", "1.0.0-0a"}, OrderCase{"1.0.0-1", "1.0.0--"},
                             // Alphanumeric identifiers compare in ASCII order: upper case before lower case.
                             OrderCase{"1.0.0-Beta", "1.0.0-alpha"}, OrderCase{"1.0.0-a", "1.0.0-aa"},
                             // A pre-release is below its release, whatever the build metadata says.
                             OrderCase{"1.0.0-rc.1+zzz", "1.0.0+aaa"}, OrderCase{"0.9.9", "1.0.0-alpha"}));

// Versions that differ only in build metadata compare equal under both == and <=>, and a v prefix
// changes nothing either.
TEST(VersionBuildMetadata, IsIgnoredByComparisons) {
  EXPECT_TRUE(parsed("1.0.0+a") == parsed("1.0.0+b"));
  EXPECT_TRUE(parsed("1.0.0+a") == parsed("1.0.0"));
  EXPECT_EQ(parsed("1.0.0-rc.1+x.1") <=> parsed("1.0.0-rc.1+y"), std::strong_ordering::equal);
  EXPECT_TRUE(parsed("v1.0.0") == parsed("1.0.0"));
  // Ignored for ordering, but kept for display.
  EXPECT_EQ(parsed("1.0.0+b").to_string(), "1.0.0+b");
}

}  // namespace
}  // namespace mekado::fw
