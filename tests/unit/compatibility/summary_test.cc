/*
 * Pins down the fingerprint side of the compatibility rules: building a model, comparing two
 * models, turning the changes into a summary, and deciding whether a policy blocks on it. Models,
 * snapshots and release numbers are written by hand, so no contract is parsed and no disk is read.
 * Every snapshot here has a null contracts pointer or is absent, so findings rest on ids and
 * fingerprints alone. The comparison and the summary order their results differently, and the
 * tests fix both orders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rules/compatibility/compatibility_summary.h"
#include "core/rules/compatibility/normalized_model.h"

namespace tembro {
namespace {

// "category code location detail" per diagnostic, in summary order.
std::vector<std::string> lines(const CompatibilitySummary& summary) {
  // Flattening keeps the order of the diagnostics, so one vector comparison checks the sorting,
  // the count and the wording together.
  std::vector<std::string> out;
  for (const auto& d : summary.diagnostics)
    out.push_back(d.category + " " + d.code + " " + d.location + " " + d.detail);
  return out;
}

using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// The inputs are listed out of order so that sorted output cannot come from the input order. With
// no deprecations given, the release number 3 and grace period 2 play no part, and both removals
// count as undeprecated. The unchanged "same" entry yields nothing.
TEST(CompareNormalizedModels, AddedThenChangedThenRemovedEachAscending) {
  const NormalizedModel current = {
      {"b_new", "1"}, {"a_new", "2"}, {"same", "s"}, {"z_changed", "new"}, {"m_changed", "x"}};
  const NormalizedModel baseline = {
      {"same", "s"}, {"z_changed", "old"}, {"m_changed", "y"}, {"y_gone", "g"}, {"c_gone", "g"}};
  std::vector<std::string> got;
  for (const auto& c : compare_normalized_models(current, baseline, 3, 2, {}))
    got.push_back(c.code + " " + c.location + " " + c.detail);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "operation-added operation:a_new added-vs-baseline",
                     "operation-added operation:b_new added-vs-baseline",
                     "response-field-type-changed operation:m_changed fingerprint-mismatch-vs-baseline",
                     "response-field-type-changed operation:z_changed fingerprint-mismatch-vs-baseline",
                     "operation-removed operation:c_gone removed-vs-baseline-without-deprecation",
                     "operation-removed operation:y_gone removed-vs-baseline-without-deprecation",
                 }));
}

// The window is satisfied when release_number minus deprecated_since is at least the grace period.
// With deprecation in 3 and a grace of 2, release 4 gives 1 and violates it, while release 5 gives
// exactly 2 and passes. Release 2 against deprecation in 9 gives -7, which must stay negative
// rather than wrap to a large number.
TEST(CompareNormalizedModels, GracePeriodAtItsBoundaries) {
  struct Case {
    std::optional<std::int64_t> release_number;
    std::int64_t grace;
    std::optional<std::int64_t> deprecated_since;
    const char* expected;
  };
  const Case cases[] = {
      {4, 2, 3, "deprecation-window-violation release_number=4,deprecated_since=3,grace_period=2"},
      {5, 2, 3, "deprecation-window-satisfied release_number=5,deprecated_since=3,grace_period=2"},
      {6, 2, 3, "deprecation-window-satisfied release_number=6,deprecated_since=3,grace_period=2"},
      {3, 1, 3, "deprecation-window-violation release_number=3,deprecated_since=3,grace_period=1"},
      {4, 1, 3, "deprecation-window-satisfied release_number=4,deprecated_since=3,grace_period=1"},
      // Deprecated "in the future": a negative window.
      {2, 1, 9, "deprecation-window-violation release_number=2,deprecated_since=9,grace_period=1"},
      // No release number (the release state did not load) or not deprecated.
      {std::nullopt, 2, 3, "operation-removed removed-vs-baseline-without-deprecation"},
      {9, 2, std::nullopt, "operation-removed removed-vs-baseline-without-deprecation"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::int64_t> deprecated;
    // An absent value leaves the map empty, which is how the comparison is told that the operation
    // was not deprecated.
    if (c.deprecated_since) deprecated["orders_get"] = *c.deprecated_since;
    const auto changes = compare_normalized_models({}, {{"orders_get", "f"}}, c.release_number, c.grace, deprecated);
    // ASSERT rather than EXPECT, because the lines after it index changes[0] and an empty result
    // must end the test first.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].location, "operation:orders_get");
    EXPECT_EQ(changes[0].code + " " + changes[0].detail, c.expected);
  }
}

TEST(BuildNormalizedModel, SortsByIdAndALaterDuplicateWins) {
  auto op = [](const char* id, const char* description) {
    Operation o;
    o.operation_id = id;
    o.contract.description = description;
    return o;
  };
  // Id "b" comes first and last around "a", so one input shows both rules: the ids are sorted, and
  // "b" keeps the fingerprint of its second operation.
  const NormalizedModel model =
      build_normalized_model({op("b", "first b"), op("a", "a"), op("b", "second b")},
                             [](const Operation& o) { return "fp:" + o.contract.description; });
  EXPECT_EQ(model, (NormalizedModel{{"a", "fp:a"}, {"b", "fp:second b"}}));
}

// Lowercasing has to come before the prefix test: "COMPATIBILITY.X_Y" already carries the prefix
// once lowered, and checking earlier would add it a second time.
TEST(NormalizeCompatibilityCode, TrimsLowersDashesAndPrefixesOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"operation-added", "compatibility.operation-added"},
      {"  Baseline_Missing ", "compatibility.baseline-missing"},
      {"compatibility.baseline-invalid", "compatibility.baseline-invalid"},
      {"COMPATIBILITY.X_Y", "compatibility.x-y"},
  };
  for (auto [code, normal] : cases) EXPECT_EQ(normalize_compatibility_code(code), normal) << code;
}

// With no snapshot there is nothing to compare, so operation "a" is not reported as added. The
// error code becomes the breaking finding and the load message the potentially-breaking one. No
// ref was chosen either, so there is no baseline-ref-applied line.
TEST(BuildCompatibilitySummary, NoReleaseStateAndNoRef) {
  const std::string not_found = "Release state file not found: /p/.tembro/release-state.json";
  const CompatibilitySummary summary =
      build_compatibility_summary({{"a", "1"}}, std::nullopt, std::nullopt, 2, {}, not_found, std::nullopt,
                                  std::nullopt, std::string("baseline-missing"));
  EXPECT_EQ(summary.overall, "breaking");
  // Counts list the mildest category first and keep those at zero, while the diagnostics below run
  // from the most severe down.
  EXPECT_EQ(summary.counts, (Counts{{"non-breaking", 0}, {"potentially-breaking", 1}, {"breaking", 1}}));
  EXPECT_EQ(lines(summary), (std::vector<std::string>{
                                "breaking compatibility.baseline-missing baseline baseline_ref=<missing>",
                                "potentially-breaking compatibility.release-state-invalid release-state " + not_found,
                            }));
}

// An empty release-state message means the state loaded, so nothing is reported for it. The
// applied ref is still worth a line, which is why non-breaking counts 1 although the models are
// equal.
TEST(BuildCompatibilitySummary, IdenticalBaselineOnlyReportsTheAppliedRef) {
  const NormalizedModel model = {{"a", "1"}, {"b", "2"}};
  const CompatibilitySummary summary =
      build_compatibility_summary(model, BaselineSnapshot{"v1", model, "vcs", nullptr}, 3, 2, {}, "", std::string("v1"),
                                  std::string("release-state"), std::nullopt);
  EXPECT_EQ(summary.overall, "non-breaking");
  EXPECT_EQ(summary.counts, (Counts{{"non-breaking", 1}, {"potentially-breaking", 0}, {"breaking", 0}}));
  EXPECT_EQ(lines(summary), (std::vector<std::string>{"non-breaking compatibility.baseline-ref-applied baseline "
                                                      "source=release-state,baseline_ref=v1,snapshot_source=vcs"}));
}

// A ref that was chosen but could not be read gives two lines: the breaking error and the applied
// ref with snapshot_source=unavailable. The reader can then see which ref was tried and where it
// came from.
TEST(BuildCompatibilitySummary, MissingSnapshotWithARefAndComparisonAgainstACacheSnapshot) {
  const CompatibilitySummary unavailable = build_compatibility_summary(
      {}, std::nullopt, 1, 2, {}, "", std::string("v9"), std::string("cli"), std::string("baseline-invalid"));
  EXPECT_EQ(lines(unavailable), (std::vector<std::string>{
                                    "breaking compatibility.baseline-invalid baseline baseline_ref=v9",
                                    "non-breaking compatibility.baseline-ref-applied baseline "
                                    "source=cli,baseline_ref=v9,snapshot_source=unavailable",
                                }));

  // old_op was deprecated in 3 and is gone in 5, so the window is 5 - 3 = 2, just enough for the
  // grace period of 2, and its removal is non-breaking. Within this one category the lines follow
  // ascending codes, unlike compare_normalized_models, which puts additions before removals.
  const CompatibilitySummary compared = build_compatibility_summary(
      {{"new_op", "1"}, {"kept", "2"}}, BaselineSnapshot{"v1", {{"kept", "2"}, {"old_op", "3"}}, "cache", nullptr}, 5,
      2, {{"old_op", 3}}, "", std::string("v1"), std::string("cli"), std::nullopt);
  EXPECT_EQ(compared.overall, "non-breaking");
  EXPECT_EQ(lines(compared), (std::vector<std::string>{
                                 "non-breaking compatibility.baseline-ref-applied baseline "
                                 "source=cli,baseline_ref=v1,snapshot_source=cache",
                                 "non-breaking compatibility.deprecation-window-satisfied operation:old_op "
                                 "release_number=5,deprecated_since=3,grace_period=2",
                                 "non-breaking compatibility.operation-added operation:new_op added-vs-baseline",
                             }));
}

// The deprecation in release 1 is known, but without a current release number no window can be
// computed, so the stricter reading applies. front() is enough to find the removal because
// breaking findings sort first, ahead of the one for the unreadable release state.
TEST(BuildCompatibilitySummary, ADeprecatedRemovalWithoutAReleaseNumberIsARemoval) {
  const CompatibilitySummary summary =
      build_compatibility_summary({}, BaselineSnapshot{"v1", {{"old_op", "3"}}, "vcs", nullptr}, std::nullopt, 2,
                                  {{"old_op", 1}}, "broken", std::string("v1"), std::string("cli"), std::nullopt);
  EXPECT_EQ(summary.diagnostics.front().code, "compatibility.operation-removed");
  EXPECT_EQ(summary.overall, "breaking");
}

// The gate is driven by the overall verdict alone here: it is set by hand and the diagnostics stay
// empty. Strict lets potentially-breaking through, and warn lets everything through.
TEST(PolicyGate, OnlyStrictWithABreakingResultBlocks) {
  CompatibilitySummary summary;
  for (const char* overall : {"non-breaking", "potentially-breaking", "breaking"}) {
    summary.overall = overall;
    EXPECT_FALSE(is_policy_blocked("warn", summary)) << overall;
    EXPECT_EQ(is_policy_blocked("strict", summary), std::string(overall) == "breaking") << overall;
  }
}

}  // namespace
}  // namespace tembro
