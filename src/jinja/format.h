#pragma once

#include <optional>
#include <string>

#include "jinja/value.h"

namespace jinja {

/// JSON text of a value as Python's json.dumps writes it: ", " and ": "
/// separators, or "," and newline indentation when `indent` is given.
std::string to_json(const Value& v, std::optional<int> indent, bool sort_keys, bool ensure_ascii);

/// Python's `int(text, base)`, accepting blanks around and underscores between digits.
std::optional<std::int64_t> parse_int(std::string_view text, int base);
/// Python's `float(text)`.
std::optional<double> parse_float(std::string_view text);

}  // namespace jinja
