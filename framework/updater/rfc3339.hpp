#pragma once
// Timestamps of the form RFC 3339 gives: 2024-02-29T12:30:00.5+01:00.
#include <string_view>

#include "framework/result.hpp"

namespace mekado::fw::updater {

// Succeeds only for a complete date-time: 'T' or 't' between date and time (no space), an optional
// fraction of a second, 'Z', 'z' or a numeric offset. Days are checked against the month and leap years;
// second 60 only where a leap second can fall. The error says what is wrong and where.
Status check_rfc3339(std::string_view text);

}  // namespace mekado::fw::updater
