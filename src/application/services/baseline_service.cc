/*
 * Settles which ref is meant, copies the contracts and shared models at that ref from history into
 * a cache file, and reports what such a file holds. Both public methods first go through
 * baseline_ref. Saving then loads from history, checks the result and writes as its last step, so
 * an exception on the way leaves the cache as it was. Showing asks the cache and not history, so
 * it finds only what was saved before.
 */
#include "application/services/baseline_service.h"

#include "application/dto/resolved_paths.h"
#include "application/services/baseline_operation.h"
#include "application/services/baseline_snapshot.h"
#include "core/models/errors.h"
#include "core/rules/generation/fingerprints.h"

namespace tembro {

std::string BaselineService::baseline_ref(const std::filesystem::path& project_dir,
                                          const std::optional<std::string>& ref) const {
  std::optional<std::string> release_state_ref;
  // An explicit ref skips the config and the release state here, so a release state that cannot be
  // loaded does not stop a caller who names the ref.
  if (!ref.has_value()) {
    const TembroConfig config = config_loader_.load(project_dir);
    release_state_ref = config_loader_.load_release_state(project_dir, config).baseline_ref;
  }
  const ResolvedBaselineRef resolved = resolve_baseline_ref(ref, release_state_ref);
  if (!resolved.ref.has_value()) {
    throw InvalidValueError("No baseline ref: give --ref or set baseline_ref in the release state.");
  }
  return *resolved.ref;
}

BaselineSaveResult BaselineService::save(const std::filesystem::path& project_dir,
                                         const std::optional<std::string>& ref) const {
  const TembroConfig config = config_loader_.load(project_dir);
  const ResolvedPaths paths = resolve_paths(project_dir, config);
  const std::string resolved = baseline_ref(project_dir, ref);

  // The snapshot holds built operations, while the cache also stores the raw mappings, so the
  // loader hands those out through this second result.
  BaselineDocuments documents;
  const BaselineLoad loaded = load_baseline_snapshot_from_vcs(
      baselines_.history, {project_dir, paths.contracts_dir, paths.shared_models_dir}, resolved,
      build_operation_from_contract_data, compatibility_contract_fingerprint, &documents);
  // The snapshot decides, not the reason: after a successful load from history the reason is
  // present but empty.
  if (!loaded.snapshot.has_value()) {
    std::string reason = loaded.reason.value_or("");
    if (loaded.detail) reason += ": " + *loaded.detail;
    throw InvalidValueError("Cannot read the contracts at ref '" + resolved + "' (" + reason + "); nothing written.");
  }
  // The history loader has checked each contract by itself, but not the shared models or the
  // references; this has to happen before the cache is written.
  if (std::optional<std::string> problem = baseline_contracts_problem(*loaded.snapshot->contracts)) {
    throw InvalidValueError("The contracts at ref '" + resolved + "' are not usable as a baseline: " + *problem +
                            "; nothing written.");
  }
  BaselineSaveResult result;
  result.baseline_ref = resolved;
  result.cache_file = baselines_.cache.file_of(project_dir, resolved);
  result.operations = loaded.snapshot->operations.size();
  result.shared_models = documents.models.size();
  baselines_.cache.save(project_dir, resolved, loaded.snapshot->operations, documents);
  return result;
}

BaselineShowResult BaselineService::show(const std::filesystem::path& project_dir,
                                         const std::optional<std::string>& ref) const {
  const std::string resolved = baseline_ref(project_dir, ref);
  BaselineShowResult result;
  result.baseline_ref = resolved;
  result.cache_file = baselines_.cache.file_of(project_dir, resolved);
  // The loader takes a pointer to the builder, so it needs a named object; with a null pointer it
  // would return fingerprints alone and holds_contracts would be false for every file.
  const BaselineOperationBuilder builder = build_operation_from_contract_data;
  // A cache file names its contracts relative to the directories; where those lie does not matter here.
  const std::optional<BaselineSnapshot> snapshot =
      load_baseline_snapshot_from_cache(baselines_.cache, {project_dir, {}, std::nullopt}, resolved, &builder);
  if (!snapshot.has_value()) {
    throw InvalidValueError("No readable baseline cache file for ref '" + resolved +
                            "': " + result.cache_file.string());
  }
  // The ids come from the fingerprints, so they are listed even when the file holds no documents.
  for (const auto& [id, fingerprint] : snapshot->operations) result.operation_ids.push_back(id);
  result.holds_contracts = snapshot->contracts != nullptr;
  if (snapshot->contracts != nullptr) result.shared_models = snapshot->contracts->shared_models.size();
  return result;
}

}  // namespace tembro
