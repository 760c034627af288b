#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/git_command_runner.h"

namespace tembro {

/// Runs the `git` found on the search path: an argument list, never a shell;
/// standard input inherited, standard error discarded, no time limit.
class GitCommandRunner : public GitCommandRunnerPort {
 public:
  GitCommandRunner() = default;
  /// Runs another program in git's place (tests use a missing one).
  explicit GitCommandRunner(std::string program) : program_(std::move(program)) {}

  /// Absent when git cannot start, exits non-zero or prints only white space.
  /// Output that is not UTF-8 text raises InvalidValueError.
  std::optional<std::string> run(const std::filesystem::path& project_dir,
                                 const std::vector<std::string>& args) const override;
  std::optional<std::string> run_with_input(const std::filesystem::path& project_dir,
                                            const std::vector<std::string>& args,
                                            const std::string& input) const override;

  /// True once git has been asked anything, whatever it answered: what the
  /// run printed then depends on the repository too.
  bool asked() const { return asked_.load(); }

 private:
  std::string program_ = "git";
  mutable std::atomic<bool> asked_{false};
};

}  // namespace tembro
