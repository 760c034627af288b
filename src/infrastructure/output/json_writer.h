#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

/// The JSON text forms the tool writes.
enum class JsonStyle {
  /// One line, ", " and ": " separators, keys in stored order, non-ASCII as is.
  output,
  /// No blanks after "," and ":", keys sorted at every level, non-ASCII as is.
  compact_sorted,
  /// The release-state file form: non-ASCII escaped as \uXXXX.
  release_state,
};

/// The value as JSON text in the given style (no trailing line break).
std::string to_json(const Value& value, JsonStyle style);

/// A float as Python's repr writes it: 1.0, 1e+16, 9e-05, inf, -inf, nan.
std::string python_float_repr(double value);

}  // namespace tembro
