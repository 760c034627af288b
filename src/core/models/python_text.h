#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

/// A value as Python's str() writes it: text as it is, None, True, 42, 1.5,
/// 1e+16, 2024-01-01, 2024-01-01 10:00:00+00:00, b'..', ['a', 1], {'k': 1}.
/// Used wherever a key or field of any kind is shown or compared as text.
std::string python_str(const Value& value);

/// A date as YYYY-MM-DD.
std::string iso_date_text(const Date& date);

/// A timestamp in ISO form as Python's isoformat(separator) writes it:
/// 2024-01-01T10:00:00, with .ffffff when there are microseconds and the
/// offset (+05:30) when the timestamp has one.
std::string iso_timestamp_text(const Timestamp& timestamp, char separator = 'T');

}  // namespace tembro
