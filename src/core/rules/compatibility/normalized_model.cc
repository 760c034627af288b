/*
 * Reduces operations to a model of id and fingerprint, and turns the difference between two such
 * models into compatibility changes. Both comparisons share the passes for added and removed ids;
 * compare_normalized_models runs a fingerprint pass between them. No state is kept between calls:
 * each pass appends to the same vector, so the order of the passes is the order of the report.
 */
#include "core/rules/compatibility/normalized_model.h"

namespace tembro {

NormalizedModel build_normalized_model(const std::vector<Operation>& operations,
                                       const ContractFingerprint& contract_fingerprint) {
  NormalizedModel model;
  // The fingerprint function runs for each operation, repeated ids included. An empty
  // std::function throws std::bad_function_call here, though not when the list of operations is
  // empty.
  for (const Operation& operation : operations) model[operation.operation_id] = contract_fingerprint(operation);
  return model;
}

namespace {

std::string operation_location(const std::string& operation_id) { return "operation:" + operation_id; }

void append_added(const NormalizedModel& current, const NormalizedModel& baseline,
                  std::vector<CompatibilityChange>& changes) {
  for (const auto& [id, fingerprint] : current) {
    if (!baseline.contains(id)) changes.push_back({"operation-added", operation_location(id), "added-vs-baseline"});
  }
}

void append_removed(const NormalizedModel& current, const NormalizedModel& baseline,
                    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
                    const std::map<std::string, std::int64_t>& deprecated_operations,
                    std::vector<CompatibilityChange>& changes) {
  for (const auto& [id, fingerprint] : baseline) {
    if (current.contains(id)) continue;
    auto deprecated = deprecated_operations.find(id);
    // Without a release number no window can be computed, so a deprecated operation is then
    // reported like one that was never deprecated. This test also guards the dereferences of
    // `deprecated` and `release_number` below.
    if (deprecated == deprecated_operations.end() || !release_number.has_value()) {
      changes.push_back({"operation-removed", operation_location(id), "removed-vs-baseline-without-deprecation"});
      continue;
    }
    const std::int64_t since = deprecated->second;
    const std::string detail = "release_number=" + std::to_string(*release_number) +
                               ",deprecated_since=" + std::to_string(since) +
                               ",grace_period=" + std::to_string(grace_period_releases);
    // A deprecation dated after the current release gives a negative window: a violation.
    const bool satisfied = *release_number - since >= grace_period_releases;
    // With a grace period of 3 and a deprecation at release 10, removal in release 13 gives 3 >= 3
    // and is satisfied, while removal in release 12 gives 2 and is a violation.
    changes.push_back(
        {satisfied ? "deprecation-window-satisfied" : "deprecation-window-violation", operation_location(id), detail});
  }
}

}  // namespace

std::vector<CompatibilityChange> compare_operation_presence(
    const NormalizedModel& current_normalized_model, const NormalizedModel& baseline_normalized_model,
    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
    const std::map<std::string, std::int64_t>& deprecated_operations) {
  std::vector<CompatibilityChange> changes;
  append_added(current_normalized_model, baseline_normalized_model, changes);
  append_removed(current_normalized_model, baseline_normalized_model, release_number, grace_period_releases,
                 deprecated_operations, changes);
  return changes;
}

std::vector<CompatibilityChange> compare_normalized_models(
    const NormalizedModel& current_normalized_model, const NormalizedModel& baseline_normalized_model,
    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
    const std::map<std::string, std::int64_t>& deprecated_operations) {
  std::vector<CompatibilityChange> changes;
  append_added(current_normalized_model, baseline_normalized_model, changes);
  // Looks only at ids present in both models, since the passes before and after report the
  // one-sided ids. Fingerprints are compared as a whole, so an operation yields at most one change
  // here.
  for (const auto& [id, fingerprint] : current_normalized_model) {
    auto baseline = baseline_normalized_model.find(id);
    if (baseline != baseline_normalized_model.end() && baseline->second != fingerprint) {
      changes.push_back({"response-field-type-changed", operation_location(id), "fingerprint-mismatch-vs-baseline"});
    }
  }
  append_removed(current_normalized_model, baseline_normalized_model, release_number, grace_period_releases,
                 deprecated_operations, changes);
  return changes;
}

}  // namespace tembro
