/*
 * Supplies the words and kind tests that schema messages and checks share: expected kinds become
 * names, values are matched against them, and relative paths get one slash style.
 */
#include "core/rules/schema/schema_vocabulary.h"

#include <filesystem>

namespace tembro {

std::string_view type_name(ExpectedKind kind) {
  switch (kind) {
    case ExpectedKind::object:
      return "object";
    case ExpectedKind::array:
      return "array";
    case ExpectedKind::str:
      return "str";
    case ExpectedKind::integer:
      return "int";
    case ExpectedKind::boolean:
      return "bool";
  }
  // Reached only by a value outside the enumerators, since every enumerator returns in the switch.
  return "object";
}

std::string_view found_type_name(const Value& value) { return value_kind_name(value.kind()); }

bool has_kind(const Value& value, ExpectedKind kind) {
  switch (kind) {
    case ExpectedKind::object:
      return value.is_map();
    case ExpectedKind::array:
      return value.is_list();
    case ExpectedKind::str:
      return value.is_text();
    // The widening runs one way: true passes as an integer, but 1 fails as a boolean.
    case ExpectedKind::integer:
      return value.is_int() || value.is_bool();
    case ExpectedKind::boolean:
      return value.is_bool();
  }
  return false;
}

std::string location(std::string_view relpath) { return std::filesystem::path(relpath).generic_string(); }

}  // namespace tembro
