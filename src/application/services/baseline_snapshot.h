#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "application/services/baseline_operation.h"
#include "core/models/baseline_snapshot.h"
#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/ports/baseline_source.h"

namespace tembro {

/// Builds the operation of one baseline contract from its path relative to the
/// contracts directory and its raw mapping; throws InvalidValueError when it cannot.
using BaselineOperationBuilder = std::function<Operation(std::string_view contract_relpath, const Value& data)>;
/// The compatibility fingerprint of an operation; may throw InvalidValueError.
using BaselineFingerprint = std::function<std::string(const Operation&)>;

/// The baseline ref and who named it (BASELINE_REF_SOURCE_CLI or
/// BASELINE_REF_SOURCE_RELEASE_STATE); both absent when neither is given.
struct ResolvedBaselineRef {
  std::optional<std::string> ref;
  std::optional<std::string> source;
};

/// The override wins over the release state's ref. Each is validated;
/// InvalidValueError "Invalid baseline_ref override: {reason}" or "Invalid
/// release-state baseline_ref: {reason}".
ResolvedBaselineRef resolve_baseline_ref(const std::optional<std::string>& baseline_ref,
                                         const std::optional<std::string>& release_state_baseline_ref);

/// Exactly one of the two is present (from load_baseline_snapshot; the history
/// path alone leaves `reason` empty rather than absent when it built a snapshot).
struct BaselineLoad {
  std::optional<BaselineSnapshot> snapshot;
  std::optional<std::string> reason;  // BASELINE_MISSING or BASELINE_INVALID
  /// What exactly is wrong, when the loader can say: "{problem} at {file}".
  std::optional<std::string> detail;
};

/// The snapshot the cache holds for the ref, or absent, silently, when it holds
/// none: the cache found nothing usable, or a contract cannot be built (not a
/// mapping, or refused by the builder). With no builder, or a cache that keeps
/// fingerprints alone, the snapshot has no contracts. A contract that fails the
/// full contract check gives no snapshot either, and `invalid_detail`, when
/// given, receives what is wrong with it.
std::optional<BaselineSnapshot> load_baseline_snapshot_from_cache(
    const BaselineSourcePort& cache, const BaselineLocation& location, std::string_view baseline_ref,
    const BaselineOperationBuilder* build_operation = nullptr, std::optional<std::string>* invalid_detail = nullptr);

/// What makes baseline contracts unusable besides a contract failing its own
/// check: a shared model failing the full contract check, a reference that
/// resolves to no model, or a reference cycle; "{message} at {location}".
std::optional<std::string> baseline_contracts_problem(const CompatibilityContracts& contracts);

/// The snapshot of the contracts and shared models that history holds at the
/// ref, or absent with its reason. A contract that is blank makes it
/// BASELINE_MISSING; one that is not UTF-8, not YAML, cannot be built or fails
/// the full contract check makes it BASELINE_INVALID, with the problem and the
/// file in `detail` where one can be named. `documents`, when given, receives
/// what was read.
BaselineLoad load_baseline_snapshot_from_vcs(const BaselineSourcePort& history, const BaselineLocation& location,
                                             std::string_view baseline_ref,
                                             const BaselineOperationBuilder& build_operation,
                                             const BaselineFingerprint& contract_fingerprint,
                                             BaselineDocuments* documents = nullptr);

/// No ref: BASELINE_MISSING. Otherwise the cache's snapshot of the ref when it
/// gives one (history is then not asked), else history's. A baseline whose
/// contracts or shared models fail the full contract check, or hold a
/// reference that resolves to no model, or a reference cycle, is
/// BASELINE_INVALID with the first problem as detail.
BaselineLoad load_baseline_snapshot(const BaselineSources& sources, const BaselineLocation& location,
                                    const std::optional<std::string>& baseline_ref,
                                    const BaselineOperationBuilder& build_operation,
                                    const BaselineFingerprint& contract_fingerprint);

}  // namespace tembro
