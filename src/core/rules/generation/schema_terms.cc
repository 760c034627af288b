/*
 * Interprets loosely typed contract values: the model name in a reference, a yes-like flag, and
 * Python truthiness. The two boolean readings differ: the text "no" is truthy but not a yes, and
 * the integer 2 is likewise truthy but not a yes.
 */
#include "core/rules/generation/schema_terms.h"

#include <string_view>

#include "core/models/python_text.h"
#include "core/text/unicode.h"

namespace tembro {

std::string model_reference_name(const Value& ref) {
  const std::string converted = ref.is_text() ? ref.as_text() : python_str(ref);
  // The view points into `converted`, which must live until the final copy is made.
  std::string_view name = converted;
  constexpr std::string_view prefix = "#/components/schemas/";
  if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  name = trim(name);
  if (!name.empty() && name.front() == '$') name.remove_prefix(1);
  return std::string(name);
}

bool is_contract_yes(const Value& value) {
  if (value.is_text()) {
    const std::string word = to_lower(trim(value.as_text()));
    for (std::string_view yes : {"1", "t", "true", "y", "yes", "on"}) {
      if (word == yes) return true;
    }
    return false;
  }
  if (value.is_bool()) return value.as_bool();
  // The width check comes first, so `as_int` is reached only for integers that fit 64 bits.
  return value.is_int() && value.int_fits_64() && value.as_int() == 1;
}

bool is_truthy(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return false;
    case ValueKind::Bool:
      return value.as_bool();
    case ValueKind::Int:
      // An integer too wide for 64 bits cannot be zero, so it counts as true without being
      // converted.
      return !(value.int_fits_64() && value.as_int() == 0);
    case ValueKind::Float:
      return value.as_float() != 0.0;
    case ValueKind::Text:
      return !value.as_text().empty();
    case ValueKind::Bytes:
      return !value.as_bytes().empty();
    case ValueKind::List:
    case ValueKind::Set:
    case ValueKind::Map:
      return value.size() != 0;
    default:
      return true;
  }
}

}  // namespace tembro
