#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/models/baseline_snapshot.h"
#include "core/models/contract.h"
#include "core/rules/compatibility/compatibility_change.h"

namespace tembro {

/// Computes the compatibility fingerprint of one operation.
using ContractFingerprint = std::function<std::string(const Operation&)>;

/// Operation id to fingerprint; a later operation with the same id replaces the earlier one.
NormalizedModel build_normalized_model(const std::vector<Operation>& operations,
                                       const ContractFingerprint& contract_fingerprint);

/// Added ids then removed ids, each group ascending, judged as in
/// compare_normalized_models; what changed inside an operation is left out.
std::vector<CompatibilityChange> compare_operation_presence(
    const NormalizedModel& current_normalized_model, const NormalizedModel& baseline_normalized_model,
    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
    const std::map<std::string, std::int64_t>& deprecated_operations);

/// The changes from the baseline model to the current one: added ids, then ids
/// whose fingerprints differ, then removed ids, each group ascending. A removal
/// is judged against the grace period when the operation is deprecated and the
/// release number is known, otherwise it is a plain "operation-removed".
std::vector<CompatibilityChange> compare_normalized_models(
    const NormalizedModel& current_normalized_model, const NormalizedModel& baseline_normalized_model,
    std::optional<std::int64_t> release_number, std::int64_t grace_period_releases,
    const std::map<std::string, std::int64_t>& deprecated_operations);

}  // namespace tembro
