#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/models/compatibility.h"
#include "core/models/diagnostic.h"

namespace tembro {

/// Change types of a planned file.
inline constexpr const char* CHANGE_ADD = "ADD";
inline constexpr const char* CHANGE_UPDATE = "UPDATE";
inline constexpr const char* CHANGE_REMOVE = "REMOVE";
inline constexpr const char* CHANGE_SAME = "SAME";

/// Drift statuses of a check run.
inline constexpr const char* DRIFT = "drift";
inline constexpr const char* NO_DRIFT = "no-drift";
inline constexpr const char* DRIFT_ERROR = "error";

/// Compatibility policies.
inline constexpr const char* POLICY_WARN = "warn";
inline constexpr const char* POLICY_STRICT = "strict";

/// Which operations a run generates: glob patterns from the command line.
struct EndpointFilters {
  std::vector<std::string> include;
  std::vector<std::string> exclude;

  /// Both lists with white space trimmed from every item; nothing else is checked here.
  static EndpointFilters from_cli(const std::vector<std::string>& include, const std::vector<std::string>& exclude);
  bool enabled() const { return !include.empty() || !exclude.empty(); }
};

/// One generated file and what applying the plan does to it.
struct PlannedChange {
  std::filesystem::path path;
  /// The full new content; empty for "REMOVE"; for "SAME" what is already there.
  std::string content;
  std::string change_type;
};

/// Everything a diff run decided. A plan with diagnostics has no changes.
struct GenerationPlan {
  std::filesystem::path generated_dir_path;
  /// The resolved scaffold root when the plan holds scaffold files; writes are
  /// confined to it or to the generated directory.
  std::optional<std::filesystem::path> scaffold_root_path;
  std::vector<PlannedChange> changes;
  std::vector<GenerationDiagnostic> diagnostics;
  std::string compatibility_policy = POLICY_WARN;
  CompatibilitySummary compatibility;
  bool policy_blocked = false;
  /// What an apply of this plan leaves as the record of the generated tree,
  /// and where; absent when the run keeps none.
  std::optional<std::string> generation_record;
  std::filesystem::path generation_record_path;
};

/// The outcome of a gen run.
struct GenerateResult {
  std::int64_t applied_changes = 0;
  std::string drift_status = NO_DRIFT;
  std::vector<std::filesystem::path> changed_paths;
  std::vector<GenerationDiagnostic> diagnostics;
  std::string compatibility_policy = POLICY_WARN;
  CompatibilitySummary compatibility;
  bool policy_blocked = false;

  bool drift_detected() const { return drift_status == DRIFT; }
};

}  // namespace tembro
