#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/models/diagnostic.h"

namespace tembro {

/// Category texts, most severe first in rank order.
inline constexpr const char* COMPATIBILITY_NON_BREAKING = "non-breaking";
inline constexpr const char* COMPATIBILITY_POTENTIALLY_BREAKING = "potentially-breaking";
inline constexpr const char* COMPATIBILITY_BREAKING = "breaking";

/// The verdict of one run against its baseline, carried by plans and results.
struct CompatibilitySummary {
  std::string overall = COMPATIBILITY_NON_BREAKING;
  /// Always the three categories, in the order "non-breaking",
  /// "potentially-breaking", "breaking".
  std::vector<std::pair<std::string, std::int64_t>> counts = {
      {COMPATIBILITY_NON_BREAKING, 0},
      {COMPATIBILITY_POTENTIALLY_BREAKING, 0},
      {COMPATIBILITY_BREAKING, 0},
  };
  std::vector<CompatibilityDiagnostic> diagnostics;
  /// Operation id to its contract file, relative to the contracts directory
  /// with forward slashes: the current contract, or the baseline's for an
  /// operation only the baseline holds. Reports point at these; the verdict
  /// does not read them.
  std::map<std::string, std::string> operation_files;
};

}  // namespace tembro
