#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tembro {

/// How services ask `git` about the project.
class GitCommandRunnerPort {
 public:
  virtual ~GitCommandRunnerPort() = default;
  /// Runs `git` with `args` in `project_dir` and returns its standard output,
  /// trimmed, with line ends as LF. Absent when git cannot be started, exits
  /// with a non-zero status, or prints nothing but white space.
  virtual std::optional<std::string> run(const std::filesystem::path& project_dir,
                                         const std::vector<std::string>& args) const = 0;
  /// Runs `git` with `args` in `project_dir`, feeding `input` to its standard
  /// input, and returns its standard output byte for byte (binary content
  /// included). Absent when git cannot be started or exits with a non-zero status.
  virtual std::optional<std::string> run_with_input(const std::filesystem::path& project_dir,
                                                    const std::vector<std::string>& args,
                                                    const std::string& input) const = 0;
};

}  // namespace tembro
