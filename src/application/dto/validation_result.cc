/*
 * Counts validation diagnostics by severity and puts them in report order. The counts scan the
 * list on each call, so they follow later changes to it, and has_errors depends on error_count.
 */
#include "application/dto/validation_result.h"

#include <algorithm>
#include <string>
#include <utility>

#include "application/dto/diagnostic_forms.h"

namespace tembro {

namespace {

std::size_t count_severity(const std::vector<ValidationDiagnostic>& diagnostics, std::string_view severity) {
  return static_cast<std::size_t>(
      std::count_if(diagnostics.begin(), diagnostics.end(), [&](const auto& d) { return d.severity == severity; }));
}

}  // namespace

std::size_t ValidationResult::error_count() const { return count_severity(diagnostics, "error"); }

std::size_t ValidationResult::warning_count() const { return count_severity(diagnostics, "warning"); }

void sort_validation_diagnostics(std::vector<ValidationDiagnostic>& diagnostics) {
  // The normalised code is computed once per diagnostic, not once per comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size(); ++i) keys.emplace_back(normalized_code(diagnostics[i]), i);
  // The comparator reads locations through the stored indexes, so the diagnostics must stay in
  // place and unchanged until the sort has ended.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const std::string& la = diagnostics[a.second].location;
    const std::string& lb = diagnostics[b.second].location;
    if (la != lb) return la < lb;
    return a.first < b.first;
  });
  std::vector<ValidationDiagnostic> sorted;
  sorted.reserve(diagnostics.size());
  // Each index occurs once in keys, so no diagnostic is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(diagnostics[key.second]));
  diagnostics = std::move(sorted);
}

}  // namespace tembro
