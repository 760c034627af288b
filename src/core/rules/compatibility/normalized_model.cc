#include "core/rules/compatibility/normalized_model.h"

namespace tembro {

NormalizedModel build_normalized_model(const std::vector<Operation>& operations,
                                       const ContractFingerprint& contract_fingerprint) {
  NormalizedModel model;
  for (const Operation& operation : operations) model[operation.operation_id] = contract_fingerprint(operation);
  return model;
}

std::vector<CompatibilityChange> compare_normalized_models(
    const NormalizedModel& current_normalized_model, const NormalizedModel& baseline_normalized_model,
    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
    const std::map<std::string, std::int64_t>& deprecated_operations) {
  std::vector<CompatibilityChange> changes;
  auto location = [](const std::string& operation_id) { return "operation:" + operation_id; };
  for (const auto& [id, fingerprint] : current_normalized_model) {
    if (!baseline_normalized_model.contains(id))
      changes.push_back({"operation-added", location(id), "added-vs-baseline"});
  }
  for (const auto& [id, fingerprint] : current_normalized_model) {
    auto baseline = baseline_normalized_model.find(id);
    if (baseline != baseline_normalized_model.end() && baseline->second != fingerprint) {
      changes.push_back({"response-field-type-changed", location(id), "fingerprint-mismatch-vs-baseline"});
    }
  }
  for (const auto& [id, fingerprint] : baseline_normalized_model) {
    if (current_normalized_model.contains(id)) continue;
    auto deprecated = deprecated_operations.find(id);
    if (deprecated == deprecated_operations.end() || !release_number.has_value()) {
      changes.push_back({"operation-removed", location(id), "removed-vs-baseline-without-deprecation"});
      continue;
    }
    const std::int64_t since = deprecated->second;
    const std::string detail = "release_number=" + std::to_string(*release_number) +
                               ",deprecated_since=" + std::to_string(since) +
                               ",grace_period=" + std::to_string(grace_period_releases);
    // A deprecation dated after the current release gives a negative window: a violation.
    const bool satisfied = *release_number - since >= grace_period_releases;
    changes.push_back(
        {satisfied ? "deprecation-window-satisfied" : "deprecation-window-violation", location(id), detail});
  }
  return changes;
}

}  // namespace tembro
