/*
 * Gathers what one run found about its baseline and condenses it into a summary. Notes about the
 * baseline and release state come first, then the differences against the snapshot, compared field
 * by field or by fingerprint. The collected changes are classified, the accept list may soften
 * them, and the result is copied into printable texts. The policy check reads only the overall
 * category of that finished summary, so an accepted break no longer blocks.
 */
#include "core/rules/compatibility/compatibility_summary.h"

#include <vector>

#include "core/rules/compatibility/compatibility_change.h"
#include "core/rules/compatibility/normalized_model.h"
#include "core/rules/compatibility/structural_comparison.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

constexpr std::string_view COMPATIBILITY_CODE_PREFIX = "compatibility.";
constexpr std::string_view BASELINE_LOCATION = "baseline";
constexpr std::string_view RELEASE_STATE_LOCATION = "release-state";
constexpr std::string_view SNAPSHOT_UNAVAILABLE = "unavailable";
constexpr std::string_view MISSING_REF = "<missing>";

}  // namespace

// For example, " Operation_Removed " becomes "compatibility.operation-removed". Applying it twice
// gives the same result, so codes that are already normalized may be passed in. The prefix is
// tested after lower-casing and "_" replacement, so its spelling in capitals is recognized too.
std::string normalize_compatibility_code(std::string_view code) {
  std::string normal = to_lower(trim(code));
  for (char& c : normal) {
    if (c == '_') c = '-';
  }
  if (!normal.starts_with(COMPATIBILITY_CODE_PREFIX)) normal.insert(0, COMPATIBILITY_CODE_PREFIX);
  return normal;
}

CompatibilitySummary build_compatibility_summary(
    const NormalizedModel& current_normalized_model, const std::optional<BaselineSnapshot>& baseline_snapshot,
    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
    const std::map<std::string, std::int64_t>& deprecated_operations, const std::string& release_state_error,
    const std::optional<std::string>& baseline_ref, const std::optional<std::string>& baseline_source,
    const std::optional<std::string>& baseline_diagnostic, const CompatibilityContracts* current_contracts,
    const std::optional<std::string>& baseline_reason, const std::vector<AcceptEntry>* accept_entries) {
  std::vector<CompatibilityChange> changes;
  if (baseline_ref.has_value() && baseline_source.has_value()) {
    // The ref can be applied although no snapshot was loaded; the source then reads "unavailable".
    const std::string snapshot_source =
        baseline_snapshot.has_value() ? baseline_snapshot->source : std::string(SNAPSHOT_UNAVAILABLE);
    changes.push_back(
        {"baseline-ref-applied", std::string(BASELINE_LOCATION),
         "source=" + *baseline_source + ",baseline_ref=" + *baseline_ref + ",snapshot_source=" + snapshot_source});
  }
  if (baseline_diagnostic.has_value()) {
    std::string detail = "baseline_ref=" + baseline_ref.value_or(std::string(MISSING_REF));
    if (baseline_reason.has_value()) detail += ",reason=" + *baseline_reason;
    changes.push_back({*baseline_diagnostic, std::string(BASELINE_LOCATION), std::move(detail)});
  }
  if (!release_state_error.empty()) {
    changes.push_back({"release-state-invalid", std::string(RELEASE_STATE_LOCATION), release_state_error});
  }
  if (baseline_snapshot.has_value()) {
    // Both sides need contracts; if either lacks them, only the fingerprints can be compared.
    const bool field_by_field = baseline_snapshot->contracts != nullptr && current_contracts != nullptr;
    std::vector<CompatibilityChange> found;
    if (field_by_field) {
      // A renamed operation was neither removed nor added: no removal, and so
      // no grace period, is judged for it.
      const std::vector<OperationRename> renames =
          find_operation_renames(*current_contracts, *baseline_snapshot->contracts);
      // Copies, because the inputs are const and the renamed ids must be dropped from both sides.
      // If "get_user" became "fetch_user", the old id leaves the baseline copy and the new one the
      // current copy, so the presence check sees neither.
      NormalizedModel current_ids = current_normalized_model;
      NormalizedModel baseline_ids = baseline_snapshot->operations;
      for (const OperationRename& rename : renames) {
        current_ids.erase(rename.to);
        baseline_ids.erase(rename.from);
      }
      found = compare_operation_presence(current_ids, baseline_ids, release_number, grace_period_releases,
                                         deprecated_operations);
      // Gets the full contracts and the same renames, since the ids erased above are missing only
      // from the copies.
      for (CompatibilityChange& change :
           compare_contract_fields(*current_contracts, *baseline_snapshot->contracts, renames)) {
        found.push_back(std::move(change));
      }
    } else {
      found = compare_normalized_models(current_normalized_model, baseline_snapshot->operations, release_number,
                                        grace_period_releases, deprecated_operations);
      // Noted only when the current contracts were given, that is, when the cached snapshot is
      // what prevented the field comparison.
      if (current_contracts != nullptr && baseline_snapshot->source == BASELINE_SOURCE_CACHE) {
        changes.push_back({"baseline-cache-fingerprints-only", std::string(BASELINE_LOCATION),
                           "baseline_ref=" + baseline_snapshot->baseline_ref +
                               ",the cache file holds fingerprints only; refresh it with tembro baseline save"});
      }
    }
    for (CompatibilityChange& change : found) changes.push_back(std::move(change));
  }

  // Codes must still be without their prefix here: the default table lists them bare and is
  // searched for exact matches. Normalizing earlier would turn every change into a potentially
  // breaking one.
  CompatibilityReport report = classify_changes(changes);
  // Must precede the copying below, which takes the categories, counts and order as they stand.
  if (accept_entries != nullptr) report = apply_accept_list(std::move(report), *accept_entries, release_number);
  CompatibilitySummary summary;
  summary.overall = std::string(category_text(report.overall));
  // Cleared so that the counts appended next are the only ones, whatever a new summary starts
  // with.
  summary.counts.clear();
  for (const auto& [category, count] : report.counts) summary.counts.emplace_back(category_text(category), count);
  for (const ClassifiedCompatibilityChange& item : report.items) {
    summary.diagnostics.push_back({std::string(category_text(item.category)), normalize_compatibility_code(item.code),
                                   item.location, item.detail});
  }
  return summary;
}

// A potentially breaking result passes even under "strict", and any policy text other than
// "strict" never blocks.
bool is_policy_blocked(std::string_view compatibility_policy, const CompatibilitySummary& summary) {
  return compatibility_policy == COMPATIBILITY_POLICY_STRICT && summary.overall == COMPATIBILITY_BREAKING;
}

}  // namespace tembro
