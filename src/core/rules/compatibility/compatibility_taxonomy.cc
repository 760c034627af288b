#include "core/rules/compatibility/compatibility_taxonomy.h"

namespace tembro {

const CompatibilityTaxonomy DEFAULT_COMPATIBILITY_TAXONOMY = {
    {"operation-added", CompatibilityCategory::NON_BREAKING},
    {"operation-removed", CompatibilityCategory::BREAKING},
    {"response-field-type-changed", CompatibilityCategory::BREAKING},
    {"deprecation-window-violation", CompatibilityCategory::BREAKING},
    {"deprecation-window-satisfied", CompatibilityCategory::NON_BREAKING},
    {"release-state-invalid", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"baseline-ref-applied", CompatibilityCategory::NON_BREAKING},
    {"baseline-missing", CompatibilityCategory::BREAKING},
    {"baseline-invalid", CompatibilityCategory::BREAKING},
};

CompatibilityCategory classify_change(std::string_view code, const CompatibilityTaxonomy* taxonomy) {
  const CompatibilityTaxonomy& table =
      taxonomy == nullptr || taxonomy->empty() ? DEFAULT_COMPATIBILITY_TAXONOMY : *taxonomy;
  for (const auto& [known, category] : table) {
    if (known == code) return category;
  }
  return CompatibilityCategory::POTENTIALLY_BREAKING;
}

}  // namespace tembro
