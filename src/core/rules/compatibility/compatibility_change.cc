/*
 * Turns raw changes into an ordered, counted report. Classification looks up each code and keeps
 * the other texts as they are; finishing then sorts, counts and picks the overall category.
 * Finishing is separate so that items whose category was altered afterwards can go through it
 * again.
 */
#include "core/rules/compatibility/compatibility_change.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace tembro {

CompatibilityReport classify_changes(const std::vector<CompatibilityChange>& changes,
                                     const CompatibilityTaxonomy* taxonomy) {
  std::vector<ClassifiedCompatibilityChange> items;
  items.reserve(changes.size());
  for (const CompatibilityChange& change : changes) {
    items.push_back({classify_change(change.code, taxonomy), change.code, change.location, change.detail});
  }
  return finish_report(std::move(items));
}

CompatibilityReport finish_report(std::vector<ClassifiedCompatibilityChange> items) {
  CompatibilityReport report;
  report.items = std::move(items);
  // The tuples hold references, even to the temporary ranks, so they must be built and compared
  // within this one expression.
  std::stable_sort(report.items.begin(), report.items.end(),
                   [](const ClassifiedCompatibilityChange& a, const ClassifiedCompatibilityChange& b) {
                     return std::forward_as_tuple(severity_rank(a.category), a.code, a.location, a.detail) <
                            std::forward_as_tuple(severity_rank(b.category), b.code, b.location, b.detail);
                   });
  // Seeded with zeros so that a category without items is still listed.
  report.counts = {{CompatibilityCategory::NON_BREAKING, 0},
                   {CompatibilityCategory::POTENTIALLY_BREAKING, 0},
                   {CompatibilityCategory::BREAKING, 0}};
  for (const ClassifiedCompatibilityChange& item : report.items) {
    for (auto& [category, count] : report.counts) {
      if (category == item.category) ++count;
    }
  }
  // The items are sorted most severe first, so the first one decides.
  report.overall = report.items.empty() ? CompatibilityCategory::NON_BREAKING : report.items.front().category;
  return report;
}

}  // namespace tembro
