#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/contract.h"

namespace tembro {

/// Operation id to compatibility fingerprint, keys in code-point order (byte
/// order of UTF-8 is code-point order).
using NormalizedModel = std::map<std::string, std::string>;

/// Where a snapshot came from.
inline constexpr std::string_view BASELINE_SOURCE_CACHE = "cache";
inline constexpr std::string_view BASELINE_SOURCE_VCS = "vcs";

/// Who named the baseline ref: the command line or the release-state file.
inline constexpr std::string_view BASELINE_REF_SOURCE_CLI = "cli";
inline constexpr std::string_view BASELINE_REF_SOURCE_RELEASE_STATE = "release-state";

/// Why no snapshot could be had: no ref, or the ref or its files are not in the
/// repository...
inline constexpr std::string_view BASELINE_MISSING = "baseline-missing";
/// ...or not a repository, a contracts directory outside the project, or a
/// baseline contract that cannot be read as a contract.
inline constexpr std::string_view BASELINE_INVALID = "baseline-invalid";

/// The contracts compared field by field: the operations, and the shared model
/// documents their references resolve against.
struct CompatibilityContracts {
  std::vector<Operation> operations;
  std::vector<ContractDocument> shared_models;
};

/// The operations of the baseline for one ref.
struct BaselineSnapshot {
  std::string baseline_ref;
  NormalizedModel operations;
  /// BASELINE_SOURCE_CACHE or BASELINE_SOURCE_VCS.
  std::string source;
  /// The contracts themselves; absent for a cache file that only holds fingerprints.
  std::shared_ptr<const CompatibilityContracts> contracts;
};

}  // namespace tembro
