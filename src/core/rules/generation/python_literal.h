#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/value.h"

namespace tembro {

inline constexpr int PYTHON_LITERAL_MAX_DEPTH = 64;

/// Python source text that evaluates to the value, in one canonical form:
/// mapping keys written as text and sorted by code point (ties keep their
/// order), ", " and ": " separators, texts as double-quoted JSON-style
/// literals with non-ASCII as is, True/False/None, Python number forms.
/// Containers at `depth >= max_depth` are written as "<truncated>".
///
/// Kinds a contract rarely holds: dates and timestamps as their ISO texts (as
/// the JSON writer writes them), sets as lists, bytes as b'...' literals.
/// Non-finite floats are written float("inf"), float("-inf"), float("nan").
std::string stable_python_literal(const Value& value, int depth = 0, int max_depth = PYTHON_LITERAL_MAX_DEPTH);

/// The same function under the name generation code uses.
inline std::string python_literal(const Value& value, int depth = 0, int max_depth = PYTHON_LITERAL_MAX_DEPTH) {
  return stable_python_literal(value, depth, max_depth);
}

/// A tuple of values: (), ("x",), ("a", "b"). The tuple itself sits at
/// `depth`; its elements one deeper.
std::string python_tuple_literal(const ValueList& items, int depth = 0, int max_depth = PYTHON_LITERAL_MAX_DEPTH);

/// A text as a double-quoted literal (valid in Python and in JSON).
std::string python_text_literal(std::string_view text);

/// Appends the text literal to `out` (for builders that avoid temporaries).
void append_python_text_literal(std::string& out, std::string_view text);

/// The four authentication literals handed to the documentation and
/// scaffold templates, in this order: default_auth_mode_literal,
/// bearer_auth_mode_literal, supported_auth_modes_literal,
/// auth_security_by_mode_literal.
std::vector<std::pair<std::string, std::string>> auth_template_context();

}  // namespace tembro
