/*
 * Tests how codes of compatibility changes turn into severities and how a list of changes turns
 * into a report. A code is looked up in a taxonomy, either the default or one the caller passes,
 * and an unlisted code falls back to potentially breaking. classify_changes applies this to a
 * list, sorts the items, counts them by category and takes the worst category as the overall
 * result.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/rules/compatibility/compatibility_change.h"
#include "core/rules/compatibility/compatibility_taxonomy.h"

namespace tembro {
namespace {

TEST(ClassifyChange, EveryCodeOfTheDefaultTaxonomyAndUnknownCodes) {
  const std::pair<const char*, CompatibilityCategory> cases[] = {
      {"operation-added", CompatibilityCategory::NON_BREAKING},
      {"operation-removed", CompatibilityCategory::BREAKING},
      {"response-field-type-changed", CompatibilityCategory::BREAKING},
      {"deprecation-window-violation", CompatibilityCategory::BREAKING},
      {"deprecation-window-satisfied", CompatibilityCategory::NON_BREAKING},
      {"release-state-invalid", CompatibilityCategory::POTENTIALLY_BREAKING},
      {"baseline-ref-applied", CompatibilityCategory::NON_BREAKING},
      {"baseline-missing", CompatibilityCategory::BREAKING},
      {"baseline-invalid", CompatibilityCategory::BREAKING},
      {"operation-renamed", CompatibilityCategory::POTENTIALLY_BREAKING},
      {"request-field-type-widened", CompatibilityCategory::NON_BREAKING},
      // Not listed: judged cautiously. Matching is exact.
      {"operation-moved", CompatibilityCategory::POTENTIALLY_BREAKING},
      {"OPERATION-ADDED", CompatibilityCategory::POTENTIALLY_BREAKING},
      {"", CompatibilityCategory::POTENTIALLY_BREAKING},
  };
  // An empty taxonomy behaves like passing none: the default still applies. Without that rule
  // "operation-added" would drop to the fallback and be judged potentially breaking.
  const CompatibilityTaxonomy empty;
  for (auto [code, category] : cases) {
    EXPECT_EQ(classify_change(code), category) << code;
    EXPECT_EQ(classify_change(code, &empty), category) << code << " (empty taxonomy)";
  }
  // Each code is listed once, so no later entry silently shadows an earlier one.
  std::set<std::string> codes;
  // insert reports false in its second member when the code is already in the set, which is how a
  // duplicate shows up here.
  for (const auto& [code, category] : DEFAULT_COMPATIBILITY_TAXONOMY) EXPECT_TRUE(codes.insert(code).second) << code;
}

// A taxonomy with entries is not merged with the default. "baseline-missing" is breaking by
// default, but here it is unlisted and gets the cautious fallback.
TEST(ClassifyChange, AGivenTaxonomyReplacesTheDefault) {
  const CompatibilityTaxonomy custom = {{"operation-added", CompatibilityCategory::BREAKING}};
  EXPECT_EQ(classify_change("operation-added", &custom), CompatibilityCategory::BREAKING);
  EXPECT_EQ(classify_change("baseline-missing", &custom), CompatibilityCategory::POTENTIALLY_BREAKING);
}

TEST(ClassifyChanges, OrdersBySeverityThenCodeLocationDetailAndCounts) {
  // The input is shuffled on purpose. The two "operation-removed" changes differ only in detail,
  // which exercises the last sort key, and "something-new" is an unlisted code that must sort
  // among the potentially breaking ones.
  const std::vector<CompatibilityChange> changes = {
      {"operation-added", "operation:b", "added-vs-baseline"},
      {"release-state-invalid", "release-state", "x"},
      {"baseline-ref-applied", "baseline", "z"},
      {"operation-added", "operation:a", "added-vs-baseline"},
      {"operation-removed", "operation:c", "d2"},
      {"operation-removed", "operation:c", "d1"},
      {"something-new", "operation:a", ""},
  };
  const CompatibilityReport report = classify_changes(changes);
  std::vector<std::string> order;
  for (const auto& item : report.items) order.push_back(item.code + "|" + item.location + "|" + item.detail);
  // Severity outranks the code: "operation-removed" comes first although "baseline-ref-applied" is
  // alphabetically earlier. Changes sharing code and location are both kept.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "operation-removed|operation:c|d1",
                       "operation-removed|operation:c|d2",
                       "release-state-invalid|release-state|x",
                       "something-new|operation:a|",
                       "baseline-ref-applied|baseline|z",
                       "operation-added|operation:a|added-vs-baseline",
                       "operation-added|operation:b|added-vs-baseline",
                   }));
  EXPECT_EQ(report.overall, CompatibilityCategory::BREAKING);
  using C = CompatibilityCategory;
  // Counts run from least to most severe, the reverse of the item order. The seven changes split
  // into 3, 2 and 2.
  EXPECT_EQ(report.counts, (std::vector<std::pair<C, std::int64_t>>{
                               {C::NON_BREAKING, 3}, {C::POTENTIALLY_BREAKING, 2}, {C::BREAKING, 2}}));
}

TEST(ClassifyChanges, OverallIsTheMostSevereCategoryPresent) {
  using C = CompatibilityCategory;
  // With no changes there is nothing to block, so the result is non-breaking, and the counts still
  // list the three categories with zeros.
  EXPECT_EQ(classify_changes({}).overall, C::NON_BREAKING);
  EXPECT_EQ(classify_changes({}).counts, (std::vector<std::pair<C, std::int64_t>>{
                                             {C::NON_BREAKING, 0}, {C::POTENTIALLY_BREAKING, 0}, {C::BREAKING, 0}}));
  EXPECT_EQ(classify_changes({{"operation-added", "operation:a", ""}}).overall, C::NON_BREAKING);
  EXPECT_EQ(classify_changes({{"operation-added", "operation:a", ""}, {"release-state-invalid", "release-state", ""}})
                .overall,
            C::POTENTIALLY_BREAKING);
}

}  // namespace
}  // namespace tembro
