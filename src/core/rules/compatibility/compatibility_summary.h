#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/baseline_snapshot.h"
#include "core/models/compatibility.h"
#include "core/rules/compatibility/accept_list.h"

namespace tembro {

/// Compatibility policies: "warn" reports, "strict" blocks a breaking result.
inline constexpr std::string_view COMPATIBILITY_POLICY_WARN = "warn";
inline constexpr std::string_view COMPATIBILITY_POLICY_STRICT = "strict";

/// The code trimmed, lower-cased, "_" as "-", and prefixed with "compatibility."
/// unless it already begins with it.
std::string normalize_compatibility_code(std::string_view code);

/// The verdict of one run, with changes listed before classification in this
/// order: "baseline-ref-applied" (when both `baseline_ref` and `baseline_source`
/// are given), the snapshot loader's reason code (`baseline_diagnostic`),
/// "release-state-invalid" (when `release_state_error` is not empty), and the
/// per-operation changes against the snapshot (when there is one).
///
/// The per-operation changes are field by field when the snapshot holds its
/// contracts and `current_contracts` is given, and there an operation that kept
/// its method and path under a new id is renamed (find_operation_renames), not
/// removed and added; otherwise they come from the fingerprints, and a cache
/// snapshot without contracts adds "baseline-cache-fingerprints-only".
/// `baseline_reason` (why the snapshot is invalid) is appended to the loader's
/// diagnostic detail. The accept list, when given, is applied last
/// (apply_accept_list).
CompatibilitySummary build_compatibility_summary(const NormalizedModel& current_normalized_model,
                                                 const std::optional<BaselineSnapshot>& baseline_snapshot,
                                                 std::optional<std::int64_t> release_number,
                                                 std::int64_t grace_period_releases,
                                                 const std::map<std::string, std::int64_t>& deprecated_operations,
                                                 const std::string& release_state_error,
                                                 const std::optional<std::string>& baseline_ref = std::nullopt,
                                                 const std::optional<std::string>& baseline_source = std::nullopt,
                                                 const std::optional<std::string>& baseline_diagnostic = std::nullopt,
                                                 const CompatibilityContracts* current_contracts = nullptr,
                                                 const std::optional<std::string>& baseline_reason = std::nullopt,
                                                 const std::vector<AcceptEntry>* accept_entries = nullptr);

/// True exactly when the policy is "strict" and the overall category is "breaking".
bool is_policy_blocked(std::string_view compatibility_policy, const CompatibilitySummary& summary);

}  // namespace tembro
