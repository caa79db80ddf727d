/*
 * Checks that a string is a complete RFC 3339 date-time, failing at the first problem with a
 * message naming the part and the byte offset. A Reader walks the text left to right with one
 * cursor, and check_rfc3339 calls it in the order the format sets, checking each number's range as
 * soon as it is read. The leap-second rule is checked last, once the offset is known.
 */
#include "framework/updater/rfc3339.hpp"

#include <cstddef>
#include <string>

namespace mekado::fw::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12; check_rfc3339 checks that before calling.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Pads values below 10 with one zero, so 7 gives "07".
std::string two_digits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// The cursor at_ moves only forward and only on success, so after a failed number or expect it
// still points at the start of the bad part.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `count` digits, read as a number.
  Result<int> number(std::size_t count, const char* what) {
    // At most four digits are read, so the value stays within 0 to 9999.
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_ + i >= text_.size() || !is_digit(text_[at_ + i]))
        return fail("expected " + std::to_string(count) + " digits for the " + what + " at offset " +
                    std::to_string(at_) + found());
      value = value * 10 + (text_[at_ + i] - '0');
    }
    at_ += count;
    return value;
  }

  Status expect(char c, const char* where) {
    if (at_ >= text_.size() || text_[at_] != c)
      return fail(std::string("expected '") + c + "' " + where + " at offset " + std::to_string(at_) +
                  found());
    ++at_;
    return {};
  }

  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // On a match the character is stored in `taken`; otherwise `taken` is left unchanged.
  bool take_any(std::string_view choices, char& taken) {
    if (at_ >= text_.size() || choices.find(text_[at_]) == std::string_view::npos) return false;
    taken = text_[at_++];
    return true;
  }

  // Accepts zero or more digits and answers how many it skipped.
  std::size_t skip_digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    return at_ - start;
  }

  bool at_end() const { return at_ == text_.size(); }
  std::size_t offset() const { return at_; }

  // ", found 'x'" or ", found the end of the text".
  std::string found() const {
    if (at_ >= text_.size()) return ", found the end of the text";
    const auto c = static_cast<unsigned char>(text_[at_]);
    // Control bytes and bytes from 0x7f up are shown as hex, a tab as "0x09"; printable ASCII is
    // quoted.
    if (c < 0x20 || c >= 0x7f) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      return std::string(", found the byte 0x") + kHex[c >> 4] + kHex[c & 0xf];
    }
    return std::string(", found '") + text_[at_] + "'";
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Both bounds are inclusive.
Status in_range(int value, int low, int high, const char* what) {
  if (value < low || value > high)
    return fail(std::string(what) + " " + two_digits(value) + " is out of range " + two_digits(low) + "-" +
                two_digits(high));
  return {};
}

}  // namespace

Status check_rfc3339(std::string_view text) {
  Reader in(text);
  const auto year = in.number(4, "year");
  if (!year) return fail(year.error());
  if (auto s = in.expect('-', "after the year"); !s) return s;
  const auto month = in.number(2, "month");
  if (!month) return fail(month.error());
  if (auto s = in_range(*month, 1, 12, "month"); !s) return s;
  if (auto s = in.expect('-', "after the month"); !s) return s;
  const auto day = in.number(2, "day");
  if (!day) return fail(day.error());
  // Runs only after the month was found to be 1 to 12, so days_in_month indexes within its table;
  // 2023-02-29 fails as February 2023 has 28 days.
  if (const int last = days_in_month(*year, *month); *day < 1 || *day > last)
    return fail("day " + two_digits(*day) + " is out of range for " + std::to_string(*year) + "-" +
                two_digits(*month) + ", which has " + std::to_string(last) + " days");

  char separator = 0;
  if (!in.take_any("Tt", separator))
    return fail("expected 'T' between the date and the time at offset " + std::to_string(in.offset()) +
                in.found());

  const auto hour = in.number(2, "hour");
  if (!hour) return fail(hour.error());
  if (auto s = in_range(*hour, 0, 23, "hour"); !s) return s;
  if (auto s = in.expect(':', "after the hour"); !s) return s;
  const auto minute = in.number(2, "minute");
  if (!minute) return fail(minute.error());
  if (auto s = in_range(*minute, 0, 59, "minute"); !s) return s;
  if (auto s = in.expect(':', "after the minute"); !s) return s;
  const auto second = in.number(2, "second");
  if (!second) return fail(second.error());
  // 60 passes here; whether it is a real leap second waits until the offset is known.
  if (auto s = in_range(*second, 0, 60, "second"); !s) return s;
  // A '.' must be followed by at least one digit; any number of digits is accepted.
  if (in.take('.') && in.skip_digits() == 0)
    return fail("expected the digits of a fraction of a second at offset " + std::to_string(in.offset()) +
                in.found());

  int offset_minutes = 0;
  char zone = 0;
  if (!in.take_any("Zz+-", zone))
    return fail("expected 'Z' or an offset of the form +hh:mm at offset " + std::to_string(in.offset()) +
                in.found());
  if (zone == '+' || zone == '-') {
    const auto offset_hour = in.number(2, "offset's hours");
    if (!offset_hour) return fail(offset_hour.error());
    if (auto s = in_range(*offset_hour, 0, 23, "offset hour"); !s) return s;
    if (auto s = in.expect(':', "in the offset"); !s) return s;
    const auto offset_minute = in.number(2, "offset's minutes");
    if (!offset_minute) return fail(offset_minute.error());
    if (auto s = in_range(*offset_minute, 0, 59, "offset minute"); !s) return s;
    // "+01:30" gives 90 and "-05:00" gives -300.
    offset_minutes = (zone == '+' ? 1 : -1) * (*offset_hour * 60 + *offset_minute);
  }
  if (!in.at_end())
    return fail("unexpected text after the offset at offset " + std::to_string(in.offset()) + in.found());

  // Leap seconds are inserted at the end of a UTC day, so 60 is a real second only at 23:59 UTC.
  if (*second == 60) {
    constexpr int kDay = 24 * 60;
    // Subtracting the offset gives UTC minutes; adding kDay before the second modulo keeps a
    // negative difference in 0 to 1439. 00:59:60+01:00 gives -1, then 1439, which is 23:59 UTC and
    // accepted; 23:59:60+01:00 gives 1379 and is refused.
    const int utc = ((*hour * 60 + *minute - offset_minutes) % kDay + kDay) % kDay;
    if (utc != kDay - 1) return fail("second 60 is a leap second, which falls only at 23:59 UTC");
  }
  return {};
}

}  // namespace mekado::fw::updater
