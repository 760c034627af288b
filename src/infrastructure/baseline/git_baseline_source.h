#pragma once

#include "core/ports/baseline_source.h"
#include "core/ports/git_command_runner.h"

namespace tembro {

/// Baselines from git history: the files at a ref, all read through one
/// `git cat-file --batch`. Works for a project anywhere inside its repository:
/// paths are given to git relative to the project directory. Shared models
/// outside the project are not part of what git can show.
class GitBaselineSource : public BaselineSourcePort {
 public:
  explicit GitBaselineSource(const GitCommandRunnerPort& git) : git_(git) {}

  /// BASELINE_INVALID for a contracts directory outside the project (git is
  /// then not asked) or a project outside any work tree; BASELINE_MISSING for
  /// a ref git does not know or one without a file in the contracts directory.
  BaselineSourceContents read(const BaselineLocation& location, std::string_view ref) const override;

 private:
  const GitCommandRunnerPort& git_;
};

/// Whether the project directory lies inside a git work tree.
bool is_git_repository(const std::filesystem::path& project_dir, const GitCommandRunnerPort& git);

}  // namespace tembro
