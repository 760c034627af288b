#pragma once

#include <string>

#include "core/models/value.h"
#include "core/text/python_float.h"

namespace tembro {

/// The JSON text forms the tool writes.
enum class JsonStyle {
  /// One line, ", " and ": " separators, keys in stored order, non-ASCII as is.
  output,
  /// No blanks after "," and ":", keys sorted at every level, non-ASCII as is.
  compact_sorted,
  /// The release-state file form: non-ASCII escaped as \uXXXX.
  release_state,
  /// No blanks after "," and ":", keys in stored order, non-ASCII as is: what
  /// an HTTP framework serves for a document.
  compact,
};

/// The value as JSON text in the given style (no trailing line break).
///
/// Numbers follow Python's json module: integers of any size in decimal,
/// floats as python_float_repr, with NaN, Infinity and -Infinity for the
/// non-finite ones. Texts escape `"`, `\`, \n, \r, \t, \b, \f and other
/// controls as \u00XX (lower-case hex). Values JSON has no form for: dates and
/// timestamps are written as their ISO text (2024-01-05, 2001-12-14T21:59:43.100000-05:00),
/// bytes as their base64 text, sets as lists in stored order. Mapping keys that
/// are not text become text the same way (1, 2.5, true, null, ISO dates).
std::string to_json(const Value& value, JsonStyle style);

/// Appends `text` as a JSON string in double quotes, escaped as `to_json`
/// escapes texts; with `ascii_only`, characters beyond ASCII as \uXXXX.
void append_json_string(std::string& out, std::string_view text, bool ascii_only);

}  // namespace tembro
