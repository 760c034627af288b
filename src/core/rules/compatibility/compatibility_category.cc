/*
 * Translates compatibility categories into their printed texts and sort weights. Neither switch
 * has a default label, and a value outside the enumerators gets the potentially breaking answer
 * from both functions, so text and weight still agree.
 */
#include "core/rules/compatibility/compatibility_category.h"

#include "core/models/compatibility.h"

namespace tembro {

std::string_view category_text(CompatibilityCategory category) {
  switch (category) {
    case CompatibilityCategory::NON_BREAKING:
      return COMPATIBILITY_NON_BREAKING;
    case CompatibilityCategory::POTENTIALLY_BREAKING:
      return COMPATIBILITY_POTENTIALLY_BREAKING;
    case CompatibilityCategory::BREAKING:
      return COMPATIBILITY_BREAKING;
  }
  return COMPATIBILITY_POTENTIALLY_BREAKING;
}

int severity_rank(CompatibilityCategory category) {
  switch (category) {
    case CompatibilityCategory::NON_BREAKING:
      return 2;
    case CompatibilityCategory::POTENTIALLY_BREAKING:
      return 1;
    case CompatibilityCategory::BREAKING:
      return 0;
  }
  return 1;
}

}  // namespace tembro
