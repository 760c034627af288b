#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/dto/generation_plan.h"
#include "application/services/draft_changes.h"
#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/ports/python_postprocessor.h"
#include "core/rules/generation/transport.h"

namespace tembro {

/// The functions through which the builders of the generated tree, the
/// scaffold and the removals reach the diff service's ports and rules, so that
/// they hold no port themselves. The diff service binds each to its run.
struct DiffServiceGenerationDeps {
  /// The records of one operation, each given the operation's contract fingerprint.
  std::function<Value(const Operation&, const DeprecatedOperations&, const TransportSegmentIndex&,
                      const std::string& fingerprint)>
      build_registry_entry;
  std::function<Value(const Operation&, const DeprecatedOperations&, const TransportSegmentIndex&,
                      const std::string& fingerprint)>
      build_bridge_contract;
  std::function<Value(const Operation&, std::string_view kind, const DeprecatedOperations&,
                      const std::string& fingerprint)>
      build_transport_model;
  /// The package marker text of a domain and a suffix ("", "routes" or "models").
  std::function<std::string(std::string_view domain, std::string_view suffix)> generated_package_init_content;
  /// The change for a target and its formatted content, judged against the disk.
  std::function<PlannedChange(const std::filesystem::path& target, std::string content)> planned_change;
  /// Appends the scaffold drafts for a scaffold root and write policy.
  std::function<void(DraftChanges& drafts, const std::filesystem::path& scaffold_root, const std::string& write_policy)>
      draft_scaffold_changes;
  /// Removal changes: generated directory, changes so far, protected roots,
  /// required removals, scope.
  std::function<std::vector<PlannedChange>(
      const std::filesystem::path&, const std::vector<PlannedChange>&, const std::vector<std::filesystem::path>&,
      const std::vector<std::filesystem::path>&, const std::optional<std::vector<std::filesystem::path>>&)>
      planned_removes;
  /// Formatting of one target's content in a mode (non-Python targets keep
  /// theirs), and of many at once: results in order, the error of the first
  /// failing job.
  std::function<std::string(const std::filesystem::path& project_dir, const std::filesystem::path& target,
                            const std::string& content, PythonPostprocessMode mode)>
      postprocess_python;
  std::function<std::vector<std::string>(const std::filesystem::path& project_dir,
                                         const std::vector<PostprocessJob>& jobs, PythonPostprocessMode mode)>
      postprocess_python_batch;
  /// The Python literal of a value, from depth 0 with the service's depth limit.
  std::function<std::string(const Value&)> python_literal;
  std::function<std::optional<std::vector<std::filesystem::path>>(const std::filesystem::path& generated_dir,
                                                                  const std::vector<Operation>& selected,
                                                                  const EndpointFilters&, const TransportSegmentIndex&)>
      resolve_remove_scope_roots;

  /// Finishing drafts of a project with these formatting and change-type functions.
  DraftFinisher draft_finisher(const std::filesystem::path& project_dir, PythonPostprocessMode mode) const {
    DraftFinisher finisher;
    finisher.formats = mode != PythonPostprocessMode::None;
    finisher.postprocess_python = [this, project_dir, mode](const std::filesystem::path& target,
                                                            const std::string& content) {
      return postprocess_python(project_dir, target, content, mode);
    };
    finisher.postprocess_python_batch = [this, project_dir, mode](const std::vector<PostprocessJob>& jobs) {
      return postprocess_python_batch(project_dir, jobs, mode);
    };
    finisher.planned_change = planned_change;
    return finisher;
  }
};

}  // namespace tembro
