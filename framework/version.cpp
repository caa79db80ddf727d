/*
 * Parses semantic-version text into a Version, writes it back as text, and orders two versions.
 * Version::parse strips leading 'v's, then cuts off build metadata at the first '+', then the
 * pre-release at the first '-' in what remains, and finally requires exactly three dot-separated
 * numbers. Every failure message quotes the original text. Ordering compares major, minor, patch
 * and then the pre-release identifiers; build metadata never affects the result.
 */
#include "framework/version.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace mekado::fw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Splits on '.', keeping empty pieces so that "1..2" and a trailing dot are seen and refused.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    // Dropping the dot as well means "1.2." yields the pieces "1", "2" and "", so a trailing dot
    // shows up as an empty piece.
    text.remove_prefix(dot + 1);
  }
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) return fail(std::string(what) + " is empty");
  if (!all_digits(text)) return fail(std::string(what) + " " + quoted(text) + " is not a number");
  // "0" alone passes, while "01" is refused.
  if (text.size() > 1 && text.front() == '0')
    return fail(std::string(what) + " " + quoted(text) + " has a leading zero");
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This tests whether value * 10 + digit would exceed the maximum, without computing it. At
    // value 1844674407370955161, digit 5 gives (max - 5) / 10 = 1844674407370955161, so it fits as
    // the maximum itself. Digit 6 gives 1844674407370955160, which is below value, so the number
    // is refused.
    if (value > (kMax - digit) / 10)
      return fail(std::string(what) + " " + quoted(text) + " does not fit in 64 bits");
    value = value * 10 + digit;
  }
  return value;
}

enum class IdentifierKind { PreRelease, Build };

Result<std::vector<std::string>> parse_identifiers(std::string_view text, IdentifierKind kind) {
  const char* what = kind == IdentifierKind::PreRelease ? "pre-release" : "build metadata";
  std::vector<std::string> identifiers;
  for (std::string_view piece : split_dots(text)) {
    if (piece.empty()) return fail(std::string(what) + " " + quoted(text) + " has an empty identifier");
    if (!std::all_of(piece.begin(), piece.end(), is_identifier_char))
      return fail(std::string(what) + " identifier " + quoted(piece) +
                  " may hold only ASCII letters, digits and '-'");
    // Build metadata has no precedence, so "001" there is just text; in a pre-release it would
    // compare as a number and two spellings of one value must not exist.
    if (kind == IdentifierKind::PreRelease && piece.size() > 1 && piece.front() == '0' && all_digits(piece))
      return fail(std::string(what) + " identifier " + quoted(piece) + " has a leading zero");
    identifiers.emplace_back(piece);
  }
  return identifiers;
}

// Numeric identifiers carry no leading zeros, so a longer one is the larger; comparing lengths first
// orders numbers of any size without converting them.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // For example, "10" is longer than "9", so it is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Digit strings of equal length compare the same way as text and as numbers.
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  const std::string_view original = text;
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) return fail("empty version text " + quoted(original));

  Version version;
  std::string_view rest = text;

  // '+' is split off before '-' is searched for, so a '-' inside build metadata ("1.0.0+a-b") is
  // never taken as the start of a pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view metadata = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    auto identifiers = parse_identifiers(metadata, IdentifierKind::Build);
    if (!identifiers) return fail("version " + quoted(original) + ": " + identifiers.error());
    // The identifiers are only validated. The metadata is kept as the raw text, which to_string
    // writes back unchanged.
    version.build = std::string(metadata);
  }

  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    auto identifiers = parse_identifiers(rest.substr(dash + 1), IdentifierKind::PreRelease);
    if (!identifiers) return fail("version " + quoted(original) + ": " + identifiers.error());
    version.pre = std::move(*identifiers);
    rest = rest.substr(0, dash);
  }

  const std::vector<std::string_view> core = split_dots(rest);
  if (core.size() != 3)
    return fail("version " + quoted(original) + ": expected MAJOR.MINOR.PATCH, found " +
                std::to_string(core.size()) + (core.size() == 1 ? " part" : " parts"));
  static constexpr const char* kNames[] = {"major", "minor", "patch"};
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = parse_number(core[i], kNames[i]);
    if (!number) return fail("version " + quoted(original) + ": " + number.error());
    *fields[i] = *number;
  }
  return version;
}

std::string Version::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Writes the pre-release identifiers back with dots between them, so parsing the result gives
  // the same Version.
  for (std::size_t i = 0; i < pre.size(); ++i) text += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks every pre-release of the same numbers.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t common = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifiers(a.pre[i], b.pre[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the longer list wins, so 1.0.0-alpha < 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace mekado::fw
