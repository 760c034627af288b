#include "application/services/generate_service.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>

#include "application/dto/diagnostic_forms.h"
#include "application/services/release_state_lifecycle.h"
#include "application/services/scaffold_planning.h"
#include "core/models/errors.h"
#include "core/text/path_arithmetic.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

constexpr const char* REMOVE_CONFLICT = "generation.remove-conflict";
constexpr const char* REMOVE_BOUNDARY = "generation.remove-boundary-violation";
constexpr const char* RELEASE_STATE_FAILED = "config.release-state-apply-failed";

std::string slash_path(const std::filesystem::path& path) { return path.generic_string(); }

/// A result that carries the plan's compatibility verdict.
GenerateResult result_from(const GenerationPlan& plan) {
  GenerateResult result;
  result.compatibility_policy = plan.compatibility_policy;
  result.compatibility = plan.compatibility;
  result.policy_blocked = plan.policy_blocked;
  return result;
}

/// The directory a change may write into: the scaffold root for scaffold
/// files, the generated directory for everything else. The writer refuses a
/// target that leads out of it, so a link on the way can never make a run
/// overwrite a file elsewhere in the project.
bool is_scaffold_file(const GenerationPlan& plan, const PlannedChange& change) {
  return plan.scaffold_root_path && is_path_within_root(change.path, *plan.scaffold_root_path);
}

const std::filesystem::path& boundary_of(const GenerationPlan& plan, const PlannedChange& change) {
  return is_scaffold_file(plan, change) ? *plan.scaffold_root_path : plan.generated_dir_path;
}

}  // namespace

void GenerateService::save_generation_record(const GenerationPlan& plan) const {
  const std::filesystem::path& path = plan.generation_record_path;
  const std::filesystem::path boundary = path.parent_path().parent_path();
  // A record that cannot be written costs the next run its reuse, nothing
  // more: an older record stays sound, as every reuse checks the disk.
  try {
    writer_.create(boundary, path.parent_path() / ".gitignore", "*\n");
    writer_.write(boundary, path, *plan.generation_record);
  } catch (const std::exception&) {
  }
}

GenerationDiagnostic removal_diagnostic(const std::filesystem::path& target, const std::optional<std::string>& error) {
  if (!error)
    return make_generation_diagnostic(REMOVE_CONFLICT, slash_path(target), "stale artifact is missing at apply time");
  std::string detail(trim(*error));
  if (detail.empty()) detail = "remove apply failed";
  const bool boundary = detail.find("outside generated root") != std::string::npos ||
                        detail.find("generated root path directly") != std::string::npos;
  return make_generation_diagnostic(boundary ? REMOVE_BOUNDARY : REMOVE_CONFLICT, slash_path(target), detail);
}

GenerateResult GenerateService::run(const std::filesystem::path& project_dir, bool check,
                                    const std::optional<std::string>& compatibility_policy,
                                    const std::optional<std::string>& baseline_ref, std::optional<bool> scaffold,
                                    const std::optional<EndpointFilters>& endpoint_filters) const {
  // The baseline finding that stops an apply before it writes, and whether
  // the apply pays a release raise that a killed apply owed.
  std::optional<std::string> baseline_code;
  bool owed = false;
  // Texts are written from several threads; what they wrote is listed in plan order afterwards.
  std::mutex writing;
  std::unordered_set<std::string> written;

  const DiffService::PlanApplier apply = [&](const GenerationPlan& plan) -> ChangeTextWriter {
    if (!plan.diagnostics.empty()) return {};
    baseline_code = resolve_apply_baseline_diagnostic(config_loader_, file_system_, project_dir, baseline_ref,
                                                      APPLY_BASELINE_INVALID_CODE, APPLY_BASELINE_MISSING_CODE, git_);
    if (baseline_code) return {};
    // A raise of the release number that a killed apply never made is paid by
    // this one; otherwise this apply notes the raise it is about to owe.
    owed = has_pending_release_increment(config_loader_, file_system_, project_dir);
    const bool changes = std::any_of(plan.changes.begin(), plan.changes.end(), [](const PlannedChange& change) {
      return change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE ||
             change.change_type == CHANGE_REMOVE;
    });
    if (!owed && changes) record_pending_release_increment(config_loader_, file_system_, project_dir);

    return [&](const PlannedChange& change, std::string_view text) {
      if (change.change_type == CHANGE_ADD && is_scaffold_file(plan, change)) {
        // A scaffold file belongs to the user once it exists, including one
        // made while this run was planning: it is created, never written over.
        if (!writer_.create(boundary_of(plan, change), change.path, text)) {
          if (config_loader_.load(project_dir).generator.scaffold_write_policy == SCAFFOLD_FAIL_ON_CONFLICT) {
            throw InvalidValueError(scaffold_conflict_message(change.path));
          }
          return;
        }
      } else {
        writer_.write(boundary_of(plan, change), change.path, text);
      }
      const std::lock_guard lock(writing);
      written.insert(change.path.native());
    };
  };
  // The texts go straight from rendering to the writer: the plan holds none.
  const GenerationPlan plan = diff_.run_without_texts(project_dir, compatibility_policy, baseline_ref, scaffold,
                                                      endpoint_filters, check ? DiffService::PlanApplier() : apply);
  GenerateResult result = result_from(plan);

  if (!plan.diagnostics.empty()) {
    result.drift_status = DRIFT_ERROR;
    result.diagnostics = plan.diagnostics;
    return result;
  }

  std::vector<const PlannedChange*> removable;
  bool writable = false;
  for (const auto& change : plan.changes) {
    if (change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE) writable = true;
    if (change.change_type == CHANGE_REMOVE) removable.push_back(&change);
  }

  if (check) {
    result.drift_status = (!writable && removable.empty()) ? NO_DRIFT : DRIFT;
    return result;
  }

  if (baseline_code) {
    result.drift_status = DRIFT_ERROR;
    result.diagnostics.push_back(make_generation_diagnostic(*baseline_code, "baseline"));
    return result;
  }

  for (const auto& change : plan.changes) {
    if (written.count(change.path.native()) != 0) result.changed_paths.push_back(change.path);
  }
  for (const PlannedChange* change : removable) {
    std::optional<std::string> error;
    bool removed = false;
    try {
      removed = writer_.remove(boundary_of(plan, *change), change->path);
    } catch (const std::exception& failure) {
      error = with_project_relative_paths(failure.what(), project_dir);
    }
    if (!removed) {
      result.applied_changes = static_cast<std::int64_t>(result.changed_paths.size());
      result.drift_status = DRIFT_ERROR;
      result.diagnostics.push_back(removal_diagnostic(change->path, error));
      return result;
    }
    result.changed_paths.push_back(change->path);
  }
  result.applied_changes = static_cast<std::int64_t>(result.changed_paths.size());

  const bool existed = has_configured_release_state(config_loader_, file_system_, project_dir);
  const ReleaseStateSnapshot snapshot = snapshot_release_state(config_loader_, file_system_, project_dir);
  try {
    auto_create_release_state_if_missing(config_loader_, file_system_, project_dir, baseline_ref, git_);
    sync_release_state_baseline_ref(config_loader_, file_system_, project_dir, baseline_ref, git_);
    bump_release_number_if_needed(config_loader_, file_system_, project_dir, owed || !result.changed_paths.empty(),
                                  existed);
  } catch (const std::system_error& failure) {
    restore_release_state_snapshot(file_system_, snapshot);
    std::string detail(trim(with_project_relative_paths(failure.what(), project_dir)));
    if (detail.empty()) detail = "release-state apply failed";
    result.drift_status = DRIFT_ERROR;
    result.diagnostics.push_back(make_generation_diagnostic(RELEASE_STATE_FAILED, "release-state", detail));
    return result;
  }
  clear_pending_release_increment(config_loader_, file_system_, project_dir);
  if (plan.generation_record) save_generation_record(plan);
  result.drift_status = NO_DRIFT;
  return result;
}

}  // namespace tembro
