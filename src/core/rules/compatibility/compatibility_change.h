#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/rules/compatibility/compatibility_category.h"
#include "core/rules/compatibility/compatibility_taxonomy.h"

namespace tembro {

/// One difference from the baseline, before it is judged.
struct CompatibilityChange {
  std::string code;
  std::string location;
  std::string detail;
};

struct ClassifiedCompatibilityChange {
  CompatibilityCategory category = CompatibilityCategory::POTENTIALLY_BREAKING;
  std::string code;
  std::string location;
  std::string detail;
};

struct CompatibilityReport {
  CompatibilityCategory overall = CompatibilityCategory::NON_BREAKING;
  /// Always the three categories, in enum order.
  std::vector<std::pair<CompatibilityCategory, std::int64_t>> counts;
  /// Most severe first, then by code, location and detail.
  std::vector<ClassifiedCompatibilityChange> items;
};

/// The report of changes already judged: ordered most severe first, then by
/// code, location and detail; counted; the overall category the most severe one.
CompatibilityReport finish_report(std::vector<ClassifiedCompatibilityChange> items);

/// The changes judged by the taxonomy (the default one when absent or empty):
/// ordered, counted, and the overall category the most severe one present
/// (non-breaking when there is none).
CompatibilityReport classify_changes(const std::vector<CompatibilityChange>& changes,
                                     const CompatibilityTaxonomy* taxonomy = nullptr);

}  // namespace tembro
