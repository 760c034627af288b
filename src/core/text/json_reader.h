#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

/// JSON text that does not parse. The message says what and where
/// ("parse error at line 1, column 5: ..."), without the input itself.
class JsonParseError : public std::runtime_error {
 public:
  explicit JsonParseError(const std::string& message) : std::runtime_error(message) {}
};

/// One JSON document as a value tree. Objects become mappings that keep the
/// key order of the text (a repeated key keeps its first position and its last
/// value); integers keep every digit whatever their size; other numbers are
/// floats. Strings must be well-formed UTF-8, and a leading byte order mark is
/// refused. Throws JsonParseError.
Value parse_json(std::string_view text);

}  // namespace tembro
